// The capture graph builder on real filters: the virtual camera, the colour converter, the grabber, the tee,
// the renderer, the AVI multiplexer and the file writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "devices/virtual/virtual_camera.h"
#include "dshow/filters/avi_mux.h"
#include "dshow/filters/smart_tee.h"
#include "dshow/filters/video_renderer.h"
#include "dshow/graph/pin_queries.h"
#include "test_filters.h"
#include "testing/frame_sink.h"
#include "testing/frame_source.h"
#include "testing/live_objects.h"

namespace tarnelo::testing {
namespace {

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
    // The IID comes from InterfaceTraits, so the result is typed; on failure the check fails and a
    // null pointer is returned.
    ComPtr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, InterfaceTraits<I>::iid(),
                               object.put_void()),
              S_OK);
    return object;
}

ComPtr<IBaseFilter> UnpacedCamera() {
    ComPtr<IBaseFilter> camera;
    // Unpaced, so frames come as fast as the graph takes them and the waits in the tests stay
    // short.
    EXPECT_EQ(CreateVirtualCamera(VirtualCameraOptions{false}, IID_IBaseFilter, camera.put_void()), S_OK);
    return camera;
}

ComPtr<IBaseFilter> RgbGrabber(ComPtr<ISampleGrabber>* grabber) {
    auto filter = Create<IBaseFilter>(CLSID_SampleGrabber);
    *grabber = filter.as<ISampleGrabber>();
    // Only major type, subtype and format type are set, so the grabber takes RGB24 at any size; a
    // camera in another format needs a converter or decoder before it.
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    (*grabber)->SetMediaType(&type);
    return filter;
}

struct Built {
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> camera;
};

Built NewGraph(ComPtr<IBaseFilter> camera) {
    // The builder must be given the graph before RenderStream or FindInterface can work on it.
    Built b{Create<IGraphBuilder>(CLSID_FilterGraph), Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2),
            std::move(camera)};
    EXPECT_EQ(b.builder->SetFiltergraph(b.graph.get()), S_OK);
    // Added under "Device Filter", the name every expected filter list starts with.
    EXPECT_EQ(b.graph->AddFilter(b.camera.get(), u"Device Filter"), S_OK);
    return b;
}

std::u16string TempPath(const char* name) {
    // The process id in the name keeps concurrent test runs from sharing a file; any file left
    // from an earlier run is removed first.
    std::string path = std::filesystem::temp_directory_path() /
                       (std::string("tarnelo-engine-") + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove(path);
    // Each byte of the path becomes one UTF-16 unit.
    return std::u16string(path.begin(), path.end());
}

// Switches the camera to its first format of that subtype.
void SetCameraSubtype(IBaseFilter* camera, REFGUID subtype) {
    auto config = PinsOf(camera, PINDIR_OUTPUT)[0].as<IAMStreamConfig>();
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Sized by what the camera reports, so GetStreamCaps writes into a buffer of the right length.
    std::vector<BYTE> caps(size);
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(config->GetStreamCaps(i, &type, caps.data()), S_OK);
        bool match = type->subtype == subtype;
        if (match) {
            EXPECT_EQ(config->SetFormat(type), S_OK);
        }
        DeleteMediaType(type);
        // The type is freed before returning, so the first match ends the search without leaking.
        if (match) return;
    }
    FAIL() << "the camera has no such format";
}

TEST(CaptureGraphBuilder, GrabberAndPreviewFromACameraWithoutPreviewPin) {
    struct Case {
        const char* name;
        GUID subtype;
        std::vector<std::u16string> filters;
        // The filters listed are in the order FilterNames returns them.
        GUID shown;  // what the renderer takes
    };
    const Case cases[] = {
        {"RGB24 goes straight in",
         MEDIASUBTYPE_RGB24,
         {u"Device Filter", u"Sample Grabber", u"Smart Tee", u"Video Renderer"},
         MEDIASUBTYPE_RGB24},
        // The tee goes before the colour converter, whose RGB24 only the grabber needs, and after the
        // decoder, which both branches share; the decoder then gives the renderer's own RGB32, and the
        // grabber's RGB24 comes from a converter.
        {"YUY2 through the colour converter",
         MEDIASUBTYPE_YUY2,
         {u"Device Filter", u"Sample Grabber", u"Colour Converter", u"Smart Tee", u"Video Renderer"},
         MEDIASUBTYPE_YUY2},
        {"MJPEG through the decoder",
         MEDIASUBTYPE_MJPG,
         {u"Device Filter", u"Sample Grabber", u"MJPEG Decoder", u"Smart Tee", u"Colour Converter", u"Video Renderer"},
         MEDIASUBTYPE_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long before = LiveObjectCount();
        {
            Built b = NewGraph(UnpacedCamera());
            SetCameraSubtype(b.camera.get(), c.subtype);
            ComPtr<ISampleGrabber> grabber;
            ComPtr<IBaseFilter> grabberFilter = RgbGrabber(&grabber);
            b.graph->AddFilter(grabberFilter.get(), u"Sample Grabber");

            // Capture is routed first; the camera has no preview pin, so the preview request
            // afterwards makes the builder split the capture pin with a Smart Tee.
            ASSERT_EQ(
                b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, b.camera.get(), nullptr, grabberFilter.get()),
                S_OK);
            ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, b.camera.get(), nullptr, nullptr), S_OK);
            // Preview needed a tee.
            EXPECT_EQ(FilterNames(b.graph.get()), c.filters);
            // Both streams are now connected, so asking again for either is refused.
            EXPECT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, b.camera.get(), nullptr, nullptr),
                      VFW_E_ALREADY_CONNECTED);
            EXPECT_EQ(b.builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, b.camera.get(), nullptr, nullptr),
                      VFW_E_ALREADY_CONNECTED);

            AM_MEDIA_TYPE connected{};
            ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
            EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
            ASSERT_EQ(connected.formattype, FORMAT_VideoInfo);
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
            // The expected grabber buffer size is taken from the size the grabber actually
            // connected at.
            const long frameBytes = FrameBytes(MEDIASUBTYPE_RGB24, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
            const long width = vih->bmiHeader.biWidth, height = std::abs(vih->bmiHeader.biHeight);
            FreeMediaType(connected);

            ComPtr<IAMStreamConfig> config;
            // The builder finds IAMStreamConfig on the camera's capture pin by category and major
            // type.
            EXPECT_EQ(b.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera.get(),
                                               IID_IAMStreamConfig, config.put_void()),
                      S_OK);
            ComPtr<IVideoWindow> window = b.graph.as<IVideoWindow>();
            ASSERT_TRUE(window);
            AM_MEDIA_TYPE shown{};
            // The graph hands out the renderer's IVideoWindow; its input pin's type is the format
            // the renderer is shown.
            ASSERT_EQ(PinsOf(window.as<IBaseFilter>().get(), PINDIR_INPUT)[0]->ConnectionMediaType(&shown), S_OK);
            EXPECT_EQ(shown.subtype, c.shown);
            FreeMediaType(shown);

            grabber->SetBufferSamples(TRUE);
            long size = 0;
            // Before any sample is buffered GetCurrentBuffer reports E_OUTOFMEMORY.
            EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), E_OUTOFMEMORY);
            // The cast relies on the graph holding this very VirtualCamera object.
            auto* camera = static_cast<VirtualCamera*>(b.camera.get());
            auto control = b.graph.as<IMediaControl>();
            ASSERT_EQ(control->Run(), S_OK);
            ASSERT_TRUE(camera->WaitForFrames(5, std::chrono::seconds(10)));
            // The preview branch runs on the tee's thread and keeps only the newest frame, so under load it
            // may not have drawn one yet.
            auto* renderer = static_cast<VideoRenderer*>(window.get());
            ASSERT_TRUE(renderer->WaitForFrame(std::chrono::seconds(10)));
            ASSERT_EQ(control->Stop(), S_OK);

            ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
            EXPECT_EQ(size, frameBytes);
            // Bottom-up: the camera's grey ramp (its bottom third) comes first, its colour bars last.
            std::vector<BYTE> frame(static_cast<size_t>(size));
            ASSERT_EQ(grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(frame.data())), S_OK);
            // RGB24 rows are padded to multiples of 4 bytes: width 321 gives 963 bytes, rounded to
            // 964; width 640 gives 1920, unchanged.
            const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
            // spread is the largest minus the smallest of a pixel's three channel bytes: near 0
            // for grey, large for a saturated colour.
            auto spread = [&](size_t row, long x) {
                const BYTE* p = &frame[row * stride + static_cast<size_t>(x) * 3];
                return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            };
            int grey = 0, coloured = 0;
            for (long x = 0; x < width; ++x) {
                // Row 0 is the bottom row of a bottom-up frame; every pixel there must be grey,
                // and over a quarter of the top row strongly coloured.
                grey += spread(0, x) < 24;
                coloured += spread(static_cast<size_t>(height) - 1, x) > 100;
            }
            EXPECT_EQ(grey, width);
            EXPECT_GT(coloured, width / 4);
            ASSERT_TRUE(renderer->LatestFrame());
            // Shown as the window system blits it: 32 bits a pixel at the camera's size.
            EXPECT_EQ(renderer->LatestFrame()->width, width);
            EXPECT_EQ(renderer->LatestFrame()->height, height);
            // Four bytes a pixel with no row padding: 640x480 gives 1228800 bytes.
            EXPECT_EQ(static_cast<long>(renderer->LatestFrame()->size()), width * 4 * height);
            // Converted or decoded into memory that an X server maps as it is (a memory file): no copy to show it.
            ASSERT_TRUE(renderer->LatestFrame()->memory);
            // A valid descriptor shows the frame sits in a memory file rather than plain process
            // memory.
            EXPECT_GE(renderer->LatestFrame()->memory->fd(), 0);
        }
        // The inner block ends the graph, builder and filters before the count is compared.
        EXPECT_EQ(LiveObjectCount(), before);
    }
}

TEST(CaptureGraphBuilder, PreviewPinIsUsedWhenTheSourceHasOne) {
    auto source = MakeComObject<FrameSource>(
        FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0, .previewPin = true});
    Built b = NewGraph(ComPtr<IBaseFilter>(source.get()));
    auto sink = MakeComObject<FrameSink>();
    // With a preview pin on the source, the preview goes straight to the sink: no tee, and the
    // capture pin stays free.
    ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, b.camera.get(), nullptr, sink.get()), S_OK);
    EXPECT_TRUE(source->preview()->IsConnected());
    EXPECT_FALSE(source->capture()->IsConnected());
    EXPECT_EQ(FilterNames(b.graph.get()), (std::vector<std::u16string>{u"Device Filter", u"Sink"}));
}

TEST(CaptureGraphBuilder, FailedRouteLeavesNothingConnected) {
    auto source = MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0});
    Built b = NewGraph(ComPtr<IBaseFilter>(source.get()));
    auto invert = MakeComObject<TestInvert>();
    auto picky = MakeComObject<FrameSink>(FrameSinkOptions{.subtypes = {MEDIASUBTYPE_MJPG}});
    // The source offers only RGB24 and the sink takes only MJPEG, so no route through the invert
    // filter exists.
    EXPECT_NE(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, b.camera.get(), invert.get(), picky.get()), S_OK);
    // The connection already made to the invert filter must be undone when the rest of the route
    // fails.
    EXPECT_FALSE(source->capture()->IsConnected());
    EXPECT_FALSE(invert->input()->IsConnected());
    // Neither capture nor preview without pins of that category.
    auto sink = MakeComObject<FrameSink>();
    // The sink has no output pins, so there is no capture pin to route from.
    EXPECT_EQ(b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, sink.get(), nullptr, nullptr), VFW_E_NOT_FOUND);
    ComPtr<IAMStreamConfig> config;
    // The test source's capture pin gives no IAMStreamConfig, and the out pointer is left null.
    EXPECT_EQ(b.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, b.camera.get(), IID_IAMStreamConfig,
                                       config.put_void()),
              E_NOINTERFACE);
    EXPECT_EQ(config, nullptr);
}

TEST(CaptureGraphBuilder, SetOutputFileNameMakesTheFileBranch) {
    long before = LiveObjectCount();
    {
        Built b = NewGraph(UnpacedCamera());
        std::u16string avi = TempPath("out.avi");
        ComPtr<IBaseFilter> mux;
        // The AVI subtype makes the builder add an AVI mux and a file writer and connect them; the
        // mux is returned.
        ASSERT_EQ(b.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, avi.c_str(), mux.put(), nullptr), S_OK);
        CLSID clsid{};
        mux->GetClassID(&clsid);
        EXPECT_EQ(clsid, CLSID_AviDest);
        EXPECT_TRUE(PeerOf(PinsOf(mux.get(), PINDIR_OUTPUT)[0].get()));  // feeds the writer

        ComPtr<IBaseFilter> writer;
        ComPtr<IFileSinkFilter> sink;
        std::u16string mpg = TempPath("out.mpg");
        // Passing the file writer's class instead makes a writer alone, with its IFileSinkFilter
        // returned through the last argument.
        ASSERT_EQ(b.builder->SetOutputFileName(&CLSID_FileWriter, mpg.c_str(), writer.put(), sink.put()), S_OK);
        writer->GetClassID(&clsid);
        EXPECT_EQ(clsid, CLSID_FileWriter);
        LPOLESTR current = nullptr;
        ASSERT_EQ(sink->GetCurFile(&current, nullptr), S_OK);
        EXPECT_EQ(std::u16string(current), mpg);
        CoTaskMemFree(current);
        EXPECT_EQ(FilterNames(b.graph.get()),
                  (std::vector<std::u16string>{u"Device Filter", u"File Writer", u"AVI Mux", u"File Writer 0001"}));

        EXPECT_EQ(b.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, u"", mux.put(), nullptr), E_INVALIDARG);
        // On failure the out pointer is cleared.
        EXPECT_EQ(mux, nullptr);
        EXPECT_EQ(b.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, nullptr, mux.put(), nullptr), E_POINTER);
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

// The capture stream through the grabber into an AVI file, preview beside it, held or not.
TEST(CaptureGraphBuilder, ControlStreamHoldsTheFileBranchButNotThePreview) {
    for (bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held" : "recording");
        Built b = NewGraph(UnpacedCamera());
        ComPtr<ISampleGrabber> grabber;
        ComPtr<IBaseFilter> grabberFilter = RgbGrabber(&grabber);
        b.graph->AddFilter(grabberFilter.get(), u"Sample Grabber");
        std::u16string path = TempPath(hold ? "held.avi" : "recorded.avi");
        ComPtr<IBaseFilter> mux;
        ASSERT_EQ(b.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, path.c_str(), mux.put(), nullptr), S_OK);
        ASSERT_EQ(
            b.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, b.camera.get(), grabberFilter.get(), mux.get()),
            S_OK);
        ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, b.camera.get(), nullptr, nullptr), S_OK);
        if (hold) {
            REFERENCE_TIME zero = 0;
            // Start and stop both at zero on the capture stream keep the file branch from
            // receiving samples; the preview branch is not affected.
            EXPECT_EQ(b.builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, nullptr, &zero, &zero, 0, 0),
                      S_OK);
        }
        auto window = b.graph.as<IVideoWindow>();
        auto* renderer = static_cast<VideoRenderer*>(window.get());
        auto control = b.graph.as<IMediaControl>();
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_TRUE(static_cast<VirtualCamera*>(b.camera.get())->WaitForFrames(10, std::chrono::seconds(10)));
        // The preview runs on the tee's thread (newest frame only): under load it may not have drawn yet.
        EXPECT_TRUE(renderer->WaitForFrame(std::chrono::seconds(10)));  // preview went on
        control->Stop();
        // The mux's own count of frames written; zero when held.
        int64_t written = static_cast<AviMux*>(mux.get())->framesWritten();
        if (hold) {
            EXPECT_EQ(written, 0);
        } else {
            EXPECT_GE(written, 10);
            std::string file(path.begin(), path.end());
            // ffprobe decodes the file and counts its frames, so the AVI must be complete and
            // readable, not just non-empty.
            std::string command =
                "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                "stream=nb_read_frames -of csv=p=0 '" +
                file + "'";
            FILE* probe = popen(command.c_str(), "r");
            ASSERT_NE(probe, nullptr);
            char line[64] = {};
            // Only the first line is read; atoll turns it into the frame count.
            fgets(line, sizeof line, probe);
            pclose(probe);
            EXPECT_EQ(std::atoll(line), written) << "ffprobe read: " << line;
        }
        std::filesystem::remove(std::string(path.begin(), path.end()));
    }
}

// A source of 50 frames into a tee whose outputs go to two test sinks.
struct TeeGraph {
    // Members are initialised in declaration order before this body runs, so every filter and the
    // graph already exist here.
    TeeGraph() {
        graph->AddFilter(source.get(), u"Source");
        graph->AddFilter(tee.get(), u"Tee");
        graph->AddFilter(capture.get(), u"Capture");
        graph->AddFilter(preview.get(), u"Preview");
    }
    void Connect() {
        ComPtr<IPin> teeIn, teeCapture, teePreview;
        tee->FindPin(u"Input", teeIn.put());
        tee->FindPin(u"Capture", teeCapture.put());
        tee->FindPin(u"Preview", teePreview.put());
        // The tee's pins are found by name, then connected through the graph so the graph records
        // them.
        ASSERT_EQ(graph->Connect(source->capture(), teeIn.get()), S_OK);
        ASSERT_EQ(graph->Connect(teeCapture.get(), capture->input()), S_OK);
        ASSERT_EQ(graph->Connect(teePreview.get(), preview->input()), S_OK);
        // The tee's outputs carry the capture and preview categories the capture builder looks
        // for.
        EXPECT_EQ(CategoryOf(teeCapture.get()), PIN_CATEGORY_CAPTURE);
        EXPECT_EQ(CategoryOf(teePreview.get()), PIN_CATEGORY_PREVIEW);
    }
    // The cast relies on the tee being a SmartTee.
    uint64_t previewDropped() const { return static_cast<SmartTee*>(tee.get())->previewDropped(); }

    ComPtr<FrameSource> source =
        MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 50});
    ComPtr<IBaseFilter> tee = Create<IBaseFilter>(CLSID_SmartTee);
    ComPtr<FrameSink> capture = MakeComObject<FrameSink>();
    ComPtr<FrameSink> preview = MakeComObject<FrameSink>();
    ComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(CLSID_FilterGraph);
};

TEST(SmartTee, APreviewThatHangsDoesNotSlowCapture) {
    TeeGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Connect());

    // The preview sink blocks inside its first render until released.
    g.preview->HoldRender(true);
    auto control = g.graph.as<IMediaControl>();
    control->Run();
    // All 50 frames reach capture while the preview is stuck, so the tee does not make capture
    // wait on preview.
    EXPECT_TRUE(g.capture->WaitForEnd());  // all 50, while the preview sink is stuck in its first frame
    EXPECT_EQ(g.capture->count(), 50u);
    EXPECT_TRUE(g.preview->WaitUntilInsideRender());
    // The release runs on another thread while Stop is called, so the stuck render can return and
    // Stop can complete.
    std::thread release([&] { g.preview->HoldRender(false); });
    control->Stop();
    release.join();
    EXPECT_LT(g.preview->count(), 50u);
    // Frames the tee could not hand to the busy preview are dropped and counted, not queued
    // without limit.
    EXPECT_GT(g.previewDropped(), 0u);
}

// A preview that says it never waits (as the video renderer does) costs no thread hand-off: it gets every
// sample, in order, on the thread that brings it.
TEST(SmartTee, APreviewThatNeverWaitsGetsEverySampleOnTheUpstreamThread) {
    TeeGraph g;
    // Set before connecting, so the tee sees it when the preview pin connects.
    g.preview->SetRenderCanBlock(false);
    ASSERT_NO_FATAL_FAILURE(g.Connect());

    auto control = g.graph.as<IMediaControl>();
    control->Run();
    EXPECT_TRUE(g.capture->WaitForEnd());
    EXPECT_TRUE(g.preview->WaitForEnd());
    control->Stop();
    EXPECT_EQ(g.capture->count(), 50u);
    // The first sample seen is the same on both branches.
    EXPECT_EQ(g.preview->firstBytes(), g.capture->firstBytes());
    EXPECT_EQ(g.previewDropped(), 0u);
    const std::set<std::thread::id> threads = g.preview->renderThreads();
    // All preview renders ran on one thread, the same one capture's renders ran on.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads, g.capture->renderThreads());
}

}  // namespace
}  // namespace tarnelo::testing
