// Taking a graph apart below a filter: depth first, and stopping where a peer cannot say who it is.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "com/com_object.h"
#include "testing/fake_filter.h"
#include "testing/fake_filter_graph.h"

using tarnelo::ComPtr;
using tarnelo::MakeComObject;
using tarnelo::testing::FakeFilter;
using tarnelo::testing::FakeFilterGraph;
using tarnelo::testing::FakePinSetup;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Every pin offers video; infoFails makes this pin's information query fail; the name appears in
// the graph's recorded calls as "Filter.Pin".
FakePinSetup In(std::u16string name, bool infoFails = false) {
    FakePinSetup setup;
    setup.direction = PINDIR_INPUT;
    setup.majorTypes = {MEDIATYPE_Video};
    setup.infoFails = infoFails;
    setup.name = std::move(name);
    return setup;
}

FakePinSetup Out(std::u16string name) {
    // Built from In, so it has the same type and name, with the direction turned to output.
    FakePinSetup setup = In(std::move(name));
    setup.direction = PINDIR_OUTPUT;
    return setup;
}

// Camera -> Splitter -> A and B, in a graph that records the walk.
class RemoveDownstreamTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = tarnelo::LiveObjectCount(); }
    void TearDown() override {
        // The global only borrows the graph, so it is cleared before the fixture drops its
        // reference.
        g_cameraContext.graph = nullptr;
        graph_ = nullptr;
        camera_ = splitter_ = a_ = b_ = nullptr;
        EXPECT_EQ(tarnelo::LiveObjectCount(), baseline_) << "the walk releases every pin, peer and filter it got";
    }

    void Build(bool aInfoFails) {
        graph_ = MakeComObject<FakeFilterGraph>();
        camera_ = MakeComObject<FakeFilter>(u"Camera", std::vector<FakePinSetup>{Out(u"Capture")});
        splitter_ =
            MakeComObject<FakeFilter>(u"Splitter", std::vector<FakePinSetup>{In(u"In"), Out(u"Out1"), Out(u"Out2")});
        a_ = MakeComObject<FakeFilter>(u"A", std::vector<FakePinSetup>{In(u"In", aInfoFails)});
        b_ = MakeComObject<FakeFilter>(u"B", std::vector<FakePinSetup>{In(u"In")});
        // Filters are added under their own names, which the recorded calls and filterNames use.
        for (FakeFilter* f : {camera_.get(), splitter_.get(), a_.get(), b_.get()})
            graph_->AddFilter(f, f->name().c_str());
        // Pin 0 of the splitter is its input; pins 1 and 2 are Out1 and Out2.
        tarnelo::testing::ConnectFakePins(camera_->pin(0), splitter_->pin(0));
        tarnelo::testing::ConnectFakePins(splitter_->pin(1), a_->pin(0));
        tarnelo::testing::ConnectFakePins(splitter_->pin(2), b_->pin(0));
        g_cameraContext.graph = graph_.get();
    }

    std::vector<std::string> Walk() {
        size_t before = graph_->calls().size();
        RemoveDownstream(&g_cameraContext, camera_.get());
        // Only the calls made during this RemoveDownstream are returned, by skipping the ones
        // recorded before it.
        return std::vector<std::string>(graph_->calls().begin() + static_cast<long>(before), graph_->calls().end());
    }

    long baseline_ = 0;
    ComPtr<FakeFilterGraph> graph_;
    ComPtr<FakeFilter> camera_, splitter_, a_, b_;
};

TEST_F(RemoveDownstreamTest, ASplitterAndItsTwoFiltersGoDepthFirstAndTheCameraStays) {
    Build(false);
    // Each output of the splitter is followed down first: the downstream input is disconnected,
    // then the splitter's output, then that filter is removed; only then are the splitter's input
    // and the camera's pin disconnected and the splitter removed.
    EXPECT_THAT(Walk(), ElementsAre("disconnect A.In", "disconnect Splitter.Out1", "remove A", "disconnect B.In",
                                    "disconnect Splitter.Out2", "remove B", "disconnect Splitter.In",
                                    "disconnect Camera.Capture", "remove Splitter"));
    EXPECT_THAT(graph_->filterNames(), ElementsAre("Camera"));
    EXPECT_EQ(camera_->pin(0)->peer(), nullptr);
}

TEST_F(RemoveDownstreamTest, APeerWithoutPinInfoStopsItsFiltersWalkButNotTheOneAbove) {
    Build(true);
    // When A's input cannot give its pin information, the walk does not touch either of the
    // splitter's outputs, so B stays as well; the splitter itself is still disconnected from the
    // camera and removed.
    EXPECT_THAT(Walk(), ElementsAre("disconnect Splitter.In", "disconnect Camera.Capture", "remove Splitter"));
    EXPECT_THAT(graph_->filterNames(), ElementsAre("Camera", "A", "B"));
    // The connections behind the failing peer are left as they were.
    ASSERT_NE(splitter_->pin(1)->peer(), nullptr);
    ASSERT_NE(splitter_->pin(2)->peer(), nullptr);
    // The connections left in place are undone here before TearDown counts live objects.
    tarnelo::testing::FakePin* splitterOuts[] = {splitter_->pin(1), splitter_->pin(2)};
    for (auto* pin : splitterOuts) {
        ComPtr<IPin> peer(pin->peer());
        peer->Disconnect();
        pin->Disconnect();
    }
}

TEST_F(RemoveDownstreamTest, AnUnconnectedCameraLeavesTheGraphAsItWas) {
    Build(false);
    // Both ends are disconnected, so the camera has no peer and the walk records nothing.
    camera_->pin(0)->Disconnect();
    splitter_->pin(0)->Disconnect();
    EXPECT_THAT(Walk(), IsEmpty());
    EXPECT_THAT(graph_->filterNames(), ElementsAre("Camera", "Splitter", "A", "B"));
    // The remaining connections are undone before TearDown counts live objects.
    splitter_->pin(1)->Disconnect();
    a_->pin(0)->Disconnect();
    splitter_->pin(2)->Disconnect();
    b_->pin(0)->Disconnect();
}

}  // namespace
