// The capture pin both cameras share, through the virtual camera: a new size on a live connection
// reconnects with it, in a graph or alone, and a reconnection that fails leaves the old connection as it was.
#include <gtest/gtest.h>

#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/base/sink_filter.h"
#include "dshow/filters/video_format.h"
#include "testing/filter_wiring.h"
#include "testing/live_objects.h"

namespace tarnelo {
namespace {

using P = PixelFormat;

constexpr GUID CLSID_PickySink = {0x7e57f0c1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Takes any video when asked (QueryAccept), but the connection itself fails at one frame width, as an input
// whose allocator or buffers cannot be had for it does.
class PickySink final : public SinkFilter {
public:
    explicit PickySink(int refusedWidth) : SinkFilter(CLSID_PickySink), refusedWidth_(refusedWidth) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT OnInputConnected() override {
        FrameFormat f;
        if (!ReadVideoFormat(input()->mediaType().get(), &f)) return E_FAIL;
        return f.width == refusedWidth_ ? E_OUTOFMEMORY : S_OK;
    }
    HRESULT Render(IMediaSample*) override { return S_OK; }

private:
    const int refusedWidth_;
};

FrameFormat Connected(IPin* in) {
    AM_MEDIA_TYPE t{};
    EXPECT_EQ(in->ConnectionMediaType(&t), S_OK);
    FrameFormat f;
    EXPECT_TRUE(ReadVideoFormat(t, &f));
    FreeMediaType(t);
    return f;
}

FrameFormat Reported(IAMStreamConfig* config, REFERENCE_TIME* duration) {
    AM_MEDIA_TYPE* t = nullptr;
    EXPECT_EQ(config->GetFormat(&t), S_OK);
    FrameFormat f;
    EXPECT_TRUE(t && ReadVideoFormat(*t, &f, duration));
    if (t) DeleteMediaType(t);
    return f;
}

TEST(CameraCapturePin, ANewSizeReconnectsAndAFailedReconnectionKeepsTheOldConnection) {
    const auto before = testing::CountLive();
    for (bool inGraph : {false, true}) {
        SCOPED_TRACE(inGraph ? "in a graph" : "alone");
        ComPtr<IGraphBuilder> graph;
        if (inGraph) {
            ASSERT_EQ(
                CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
                S_OK);
        }
        auto camera = MakeComObject<VirtualCamera>(VirtualCameraOptions{false});
        auto sink = MakeComObject<PickySink>(320);
        if (graph) {
            ASSERT_EQ(graph->AddFilter(camera.get(), u"Camera"), S_OK);
            ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
        }
        IPin* out = camera->pin();
        auto config = ComPtr<IPin>(out).as<IAMStreamConfig>();
        ASSERT_EQ(out->Connect(sink->input(), nullptr), S_OK);
        const FrameFormat vga{P::Yuy2, 640, 480, false};
        ASSERT_EQ(Connected(sink->input()), vga);

        MediaType hd = VideoTypeFor({P::Yuy2, 1280, 720, false}, 666666);
        EXPECT_EQ(config->SetFormat(hd.ptr()), S_OK);
        const FrameFormat hdFrame{P::Yuy2, 1280, 720, false};
        EXPECT_EQ(Connected(sink->input()), hdFrame);
        REFERENCE_TIME duration = 0;
        EXPECT_EQ(Reported(config.get(), &duration), hdFrame);
        EXPECT_EQ(duration, 666666);

        // The sink takes 320x240 when asked but fails to connect with it: the camera is as it was.
        MediaType small = VideoTypeFor({P::Yuy2, 320, 240, false}, 333333);
        EXPECT_EQ(config->SetFormat(small.ptr()), E_OUTOFMEMORY);
        EXPECT_EQ(Connected(sink->input()), hdFrame);
        EXPECT_EQ(Reported(config.get(), &duration), hdFrame);
        EXPECT_EQ(duration, 666666);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(out->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE* offered[2] = {};
        ULONG fetched = 0;
        types->Next(2, offered, &fetched);
        EXPECT_EQ(fetched, 1u) << "still the format set before alone";
        for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(offered[i]);

        testing::Unwire(out);
        if (graph) {
            graph->RemoveFilter(sink.get());
            graph->RemoveFilter(camera.get());
        }
    }
    EXPECT_EQ(testing::CountLive(), before);
}

}  // namespace
}  // namespace tarnelo
