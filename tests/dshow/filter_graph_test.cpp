// The filter graph: names, removal, intelligent connect, running and stopping.
#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

#include "com/class_registry.h"
#include "test_filters.h"
#include "testing/frame_sink.h"
#include "testing/frame_source.h"
#include "testing/live_objects.h"

namespace tarnelo::testing {
namespace {

// EXPECT rather than ASSERT because ASSERT cannot return from a function with a value; a failure
// returns a null graph.
ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
              S_OK);
    return graph;
}

// Counts entries of /proc/self/task, one per thread; "." and ".." start with a dot and are
// skipped.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Each creation makes a new TestConverter from one subtype to another; the GUIDs are captured by
// value so the factory outlives this call.
ClassFactory Factory(GUID clsid, GUID from, GUID to) {
    return [=](REFIID riid, void** ppv) {
        return MakeComObject<TestConverter>(clsid, from, to)->QueryInterface(riid, ppv);
    };
}

TEST(FilterGraph, NamesAreUniqueAndFindable) {
    long before = LiveObjectCount();
    {
        auto graph = NewGraph();
        auto a = MakeComObject<FrameSink>();
        auto b = MakeComObject<FrameSink>();
        auto c = MakeComObject<FrameSink>();
        EXPECT_EQ(graph->AddFilter(a.get(), u"Sink"), S_OK);
        // A second filter with a taken name is added under a numbered name and returns
        // VFW_S_DUPLICATE_NAME; the same filter twice is an error.
        EXPECT_EQ(graph->AddFilter(b.get(), u"Sink"), VFW_S_DUPLICATE_NAME);
        EXPECT_EQ(graph->AddFilter(c.get(), u"Sink"), VFW_S_DUPLICATE_NAME);
        EXPECT_EQ(graph->AddFilter(a.get(), u"Again"), VFW_E_DUPLICATE_NAME);
        EXPECT_EQ(graph->AddFilter(nullptr, u"Null"), E_POINTER);
        // Numbering continues: "Sink 0001", then "Sink 0002".
        EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"Sink", u"Sink 0001", u"Sink 0002"}));

        ComPtr<IBaseFilter> found;
        ASSERT_EQ(graph->FindFilterByName(u"Sink 0001", found.put()), S_OK);
        EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(b.get()));
        FILTER_INFO info{};
        // QueryFilterInfo adds a reference to pGraph, released below.
        b->QueryFilterInfo(&info);
        EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.get()));
        info.pGraph->Release();

        EXPECT_EQ(graph->RemoveFilter(b.get()), S_OK);
        EXPECT_EQ(graph->RemoveFilter(b.get()), VFW_E_NOT_FOUND);
        EXPECT_EQ(graph->FindFilterByName(u"Sink 0001", found.put()), VFW_E_NOT_FOUND);
        b->QueryFilterInfo(&info);
        // A removed filter no longer knows its graph, so there is nothing to release.
        EXPECT_EQ(info.pGraph, nullptr);
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST(FilterGraph, RemoveFilterDisconnectsBothSidesOfEveryPin) {
    auto graph = NewGraph();
    auto source = MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0});
    auto invert = MakeComObject<TestInvert>();
    auto sink = MakeComObject<FrameSink>();
    graph->AddFilter(source.get(), u"Source");
    graph->AddFilter(invert.get(), u"Invert");
    graph->AddFilter(sink.get(), u"Sink");
    ASSERT_EQ(graph->ConnectDirect(source->capture(), invert->input(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(invert->output(), sink->input(), nullptr), S_OK);

    // Removing the middle filter disconnects its pins and their peers on both sides.
    ASSERT_EQ(graph->RemoveFilter(invert.get()), S_OK);
    EXPECT_FALSE(source->capture()->IsConnected());
    EXPECT_FALSE(invert->input()->IsConnected());
    EXPECT_FALSE(invert->output()->IsConnected());
    EXPECT_FALSE(sink->input()->IsConnected());

    // Disconnect is one-sided: the program disconnects both pins itself.
    ASSERT_EQ(graph->ConnectDirect(source->capture(), sink->input(), nullptr), S_OK);
    // Graph Disconnect affects only the pin named: the source stays connected until disconnected
    // itself.
    EXPECT_EQ(graph->Disconnect(sink->input()), S_OK);
    EXPECT_TRUE(source->capture()->IsConnected());
    EXPECT_EQ(graph->Disconnect(source->capture()), S_OK);
    EXPECT_EQ(graph->Disconnect(source->capture()), S_FALSE);

    // The removed invert's pins are no longer in the graph, so ConnectDirect refuses them.
    EXPECT_EQ(graph->ConnectDirect(source->capture(), invert->input(), nullptr), VFW_E_NOT_IN_GRAPH);
}

TEST(FilterGraph, ConnectInsertsRegisteredConverters) {
    // A subtype that no registered converter takes as input.
    const GUID kSomething = {0x7e570010, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* name;
        GUID produced;
        bool colour, mjpeg;                   // registered converters
        std::vector<std::u16string> filters;  // after Connect, in order of insertion; empty: fails
    };
    // YUY2 needs the colour converter; MJPG needs the decoder to YUY2, then the colour converter
    // to RGB24; inserted filters follow the two added ones in order.
    const Case cases[] = {
        {"direct", MEDIASUBTYPE_RGB24, true, true, {u"Source", u"Sink"}},
        {"colour converter", MEDIASUBTYPE_YUY2, true, true, {u"Source", u"Sink", u"Colour Converter"}},
        {"decoder then colour converter",
         MEDIASUBTYPE_MJPG,
         true,
         true,
         {u"Source", u"Sink", u"MJPEG Decoder", u"Colour Converter"}},
        {"decoder not registered", MEDIASUBTYPE_MJPG, true, false, {}},
        {"nothing converts it", kSomething, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long before = LiveObjectCount();
        {
            // A default ClassFactory leaves the converter unregistered for this case; the scope
            // ends its registration.
            ScopedComClass colour(
                CLSID_Colour, c.colour ? Factory(CLSID_Colour, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB24) : ClassFactory());
            ScopedComClass mjpeg(CLSID_MjpegDec, c.mjpeg ? Factory(CLSID_MjpegDec, MEDIASUBTYPE_MJPG, MEDIASUBTYPE_YUY2)
                                                         : ClassFactory());
            auto graph = NewGraph();
            auto source = MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(c.produced)}, .frames = 2});
            auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.subtypes = {MEDIASUBTYPE_RGB24}});
            graph->AddFilter(source.get(), u"Source");
            graph->AddFilter(sink.get(), u"Sink");
            HRESULT hr = graph->Connect(source->capture(), sink->input());
            // On failure the graph holds only its two filters and the source stays unconnected:
            // nothing inserted is left behind.
            if (c.filters.empty()) {
                EXPECT_EQ(hr, VFW_E_CANNOT_CONNECT);
                EXPECT_EQ(FilterNames(graph.get()), (std::vector<std::u16string>{u"Source", u"Sink"}));
                EXPECT_FALSE(source->capture()->IsConnected());
                continue;
            }
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(FilterNames(graph.get()), c.filters);
            EXPECT_EQ(sink->input()->mediaType()->subtype, MEDIASUBTYPE_RGB24);

            auto control = graph.as<IMediaControl>();
            ASSERT_TRUE(control);
            control->Run();
            EXPECT_TRUE(sink->WaitForEnd());
            control->Stop();
            // The source makes two frames, so both must reach the sink through any converters.
            EXPECT_EQ(sink->count(), 2u);
        }
        EXPECT_EQ(LiveObjectCount(), before);
    }
}

// A graph with no renderer does not offer IVideoWindow, yet offers IMediaControl.
TEST(FilterGraph, VideoWindowOnlyWithARenderer) {
    auto graph = NewGraph();
    ComPtr<IVideoWindow> window;
    EXPECT_EQ(graph->QueryInterface(IID_IVideoWindow, window.put_void()), E_NOINTERFACE);
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(graph.as<IMediaControl>());
}

TEST(FilterGraph, StopReturnsOnlyWhenNoFilterWillReceiveAnotherSample) {
    auto graph = NewGraph();
    auto source =
        MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = -1});
    auto invert = MakeComObject<TestInvert>();
    auto sink = MakeComObject<FrameSink>();
    graph->AddFilter(sink.get(), u"Sink");  // added before its source: the order must not matter
    graph->AddFilter(invert.get(), u"Invert");
    graph->AddFilter(source.get(), u"Source");
    ASSERT_EQ(graph->Connect(source->capture(), invert->input()), S_OK);
    ASSERT_EQ(graph->Connect(invert->output(), sink->input()), S_OK);
    auto control = graph.as<IMediaControl>();

    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(control->Run(), S_OK);
        // Waits for three more samples in this round, not three in all.
        EXPECT_TRUE(sink->WaitFor(sink->count() + 3));
        ASSERT_EQ(control->Stop(), S_OK);
        size_t atStop = sink->count();
        EXPECT_EQ(source->state(), State_Stopped);
        EXPECT_EQ(sink->state(), State_Stopped);
        // Nothing arrives later: the source's thread is gone and the sink refuses samples.
        EXPECT_EQ(sink->count(), atStop);
    }
    // Preset to -1 so an unwritten state would not pass as State_Stopped.
    OAFilterState state = -1;
    control->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
}

TEST(FilterGraph, AThousandCyclesLeaveNoObjectAndNoThread) {
    auto cycle = [](int i) {
        auto graph = NewGraph();
        auto source =
            MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = -1});
        auto sink = MakeComObject<FrameSink>();
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(sink.get(), u"Sink");
        ASSERT_EQ(graph->Connect(source->capture(), sink->input()), S_OK);
        auto control = graph.as<IMediaControl>();
        control->Run();
        EXPECT_TRUE(sink->WaitFor(1));
        // Odd cycles stop explicitly; even ones rely on releasing the running graph to stop it.
        if (i % 2) control->Stop();  // else the graph's release stops it
    };
    const long objects = LiveObjectCount();
    // Threads a runtime starts once, on first use (a sanitizer's, say), are there before the count.
    cycle(0);
    const int threads = ThreadCount();
    for (int i = 1; i < 1000; ++i) cycle(i);
    EXPECT_EQ(LiveObjectCount(), objects);
    EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace tarnelo::testing
