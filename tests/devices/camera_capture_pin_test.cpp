// The capture pin both cameras share, through the virtual camera: a new size on a live connection
// reconnects with it, in a graph or alone, and a reconnection that fails leaves the old connection as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/filters/video_format.h"
#include "media/jpeg_encoder.h"
#include "testing/filter_wiring.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"

namespace tarnelo {
namespace {

using P = PixelFormat;

// Reads the media type the input pin is connected with and converts it to a FrameFormat;
// FreeMediaType frees only the format block of the stack struct.
FrameFormat Connected(IPin* in) {
    AM_MEDIA_TYPE t{};
    EXPECT_EQ(in->ConnectionMediaType(&t), S_OK);
    FrameFormat f;
    EXPECT_TRUE(ReadVideoFormat(t, &f));
    FreeMediaType(t);
    return f;
}

// GetFormat allocates the whole AM_MEDIA_TYPE, so DeleteMediaType frees both it and its format
// block; duration receives the frame duration read from the type.
FrameFormat Reported(IAMStreamConfig* config, REFERENCE_TIME* duration) {
    AM_MEDIA_TYPE* t = nullptr;
    EXPECT_EQ(config->GetFormat(&t), S_OK);
    FrameFormat f;
    EXPECT_TRUE(t && ReadVideoFormat(*t, &f, duration));
    if (t) DeleteMediaType(t);
    return f;
}

// Runs the same steps without a graph and inside a filter graph, since the reconnection goes
// through different paths in each.
TEST(CameraCapturePin, ANewSizeReconnectsAndAFailedReconnectionKeepsTheOldConnection) {
    // Taken once before both passes, so an object leaked in either pass shows up in the final
    // comparison.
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
        // The sink is set to refuse a width of 320, which is how the failed reconnection below is
        // produced.
        auto sink = MakeComObject<testing::FrameSink>(testing::FrameSinkOptions{.refusedWidth = 320});
        if (graph) {
            ASSERT_EQ(graph->AddFilter(camera.get(), u"Camera"), S_OK);
            ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);
        }
        IPin* out = camera->pin();
        auto config = ComPtr<IPin>(out).as<IAMStreamConfig>();
        ASSERT_EQ(out->Connect(sink->input(), nullptr), S_OK);
        const FrameFormat vga{P::Yuy2, 640, 480, false};
        ASSERT_EQ(Connected(sink->input()), vga);

        // 666666 is in 100-nanosecond units: 10,000,000 / 15, one frame at 15 per second.
        MediaType hd = VideoTypeFor({P::Yuy2, 1280, 720, false}, 666666);
        EXPECT_EQ(config->SetFormat(hd.ptr()), S_OK);
        const FrameFormat hdFrame{P::Yuy2, 1280, 720, false};
        EXPECT_EQ(Connected(sink->input()), hdFrame);
        REFERENCE_TIME duration = 0;
        EXPECT_EQ(Reported(config.get(), &duration), hdFrame);
        EXPECT_EQ(duration, 666666);

        // The sink takes 320x240 when asked but fails to connect with it: the camera is as it was.
        MediaType small = VideoTypeFor({P::Yuy2, 320, 240, false}, 333333);
        // The sink's failure is passed back as the result, and the connection, the reported format
        // and its duration all stay at 1280x720 and 666666.
        EXPECT_EQ(config->SetFormat(small.ptr()), E_OUTOFMEMORY);
        EXPECT_EQ(Connected(sink->input()), hdFrame);
        EXPECT_EQ(Reported(config.get(), &duration), hdFrame);
        EXPECT_EQ(duration, 666666);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(out->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE* offered[2] = {};
        ULONG fetched = 0;
        // Asking for two types and getting one shows the pin offers only the format set by the
        // earlier successful SetFormat.
        types->Next(2, offered, &fetched);
        EXPECT_EQ(fetched, 1u) << "still the format set before alone";
        for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(offered[i]);

        // The pins are unwired before the filters leave the graph so both filters are released
        // with no connection left.
        testing::Unwire(out);
        if (graph) {
            graph->RemoveFilter(sink.get());
            graph->RemoveFilter(camera.get());
        }
    }
    EXPECT_EQ(testing::CountLive(), before);
}

// This process's frame-memory mappings of `bytes` bytes (rounded up to pages): their resident kilobytes, by
// what the kernel says in /proc/self/smaps.
std::vector<long> ResidentKilobytesOfFrameMemories(size_t bytes) {
    // Worked example: with 4096-byte pages, 5000 bytes round up to 2 pages, 8192 bytes, which is 8
    // kilobytes, the unit smaps uses for Size and Rss.
    const long page = sysconf(_SC_PAGESIZE);
    const long kilobytes = static_cast<long>((bytes + page - 1) / page * page / 1024);
    std::vector<long> resident;
    std::ifstream smaps("/proc/self/smaps");
    bool frameMemory = false;
    long size = 0;
    for (std::string line; std::getline(smaps, line);) {
        // A line naming a frame memory is a mapping's header; it starts a new record, and size is
        // reset so a Size line from the previous mapping cannot match.
        if (line.find("tarnelo-frame") != std::string::npos)
            frameMemory = true, size = 0;
        else if (line.rfind("Size:", 0) == 0)
            size = std::stol(line.substr(5));
        else if (line.rfind("Rss:", 0) == 0 && frameMemory) {
            // Only mappings whose Size equals the rounded request are kept; frameMemory is then
            // cleared so the Rss of later, unrelated mappings is ignored.
            if (size == kilobytes) resident.push_back(std::stol(line.substr(4)));
            frameMemory = false;
        }
    }
    return resident;
}

// Streams 1920x1080 MJPEG to a sink, then checks that the camera's buffers, each mapped at the
// worst-case encoded size, have only the pages actually written made resident.
TEST(CameraCapturePin, ACompressedStreamsBuffersHoldOnlyThePagesItsFramesWrite) {
    const FrameFormat mjpeg{P::Mjpeg, 1920, 1080, false};
    VirtualCameraOptions options{false};
    options.format = mjpeg;
    auto camera = MakeComObject<VirtualCamera>(options);
    auto sink = MakeComObject<testing::FrameSink>();
    ASSERT_EQ(camera->pin()->Connect(sink->input(), nullptr), S_OK);
    ASSERT_EQ(testing::RunAll({sink.get(), camera.get()}), S_OK);
    // At least ten frames are awaited so every buffer has been written before the pages are
    // counted.
    ASSERT_TRUE(sink->WaitFor(10));
    testing::StopAll({camera.get(), sink.get()});
    const std::vector<testing::FrameSink::Frame> frames = sink->frames();
    size_t largest = 0;
    for (const auto& f : frames) largest = std::max(largest, f.data.size());
    ASSERT_GT(largest, 0u);

    // Sized for the worst case, each buffer holds the pages of its largest frame only.
    const std::vector<long> resident = ResidentKilobytesOfFrameMemories(JpegEncoder::MaxEncodedSize(1920, 1080));
    ASSERT_FALSE(resident.empty()) << "the camera's buffers are frame memories";
    // Each buffer may hold at most the largest frame's kilobytes plus 8.
    for (long kb : resident) EXPECT_LE(kb, static_cast<long>(largest / 1024) + 8);
    testing::Unwire(camera->pin());
}

}  // namespace
}  // namespace tarnelo
