// The virtual camera: what it reports, the formats it offers and takes, what it streams, its controls.
#include "devices/virtual/virtual_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "devices/virtual/simulated_clock.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/base/transform_filter.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/mpeg2_encoder_filter.h"
#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"
#include "kernel32/utf.h"
#include "media/frame_converter.h"
#include "media/jpeg_encoder.h"
#include "media/media_test_support.h"
#include "media/test_pattern.h"
#include "testing/filter_wiring.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"

namespace tarnelo {
namespace {

using namespace testing_media;
using testing::FrameSink;
using testing::FrameSinkOptions;
using testing::OpenFileCount;
using testing::RunAll;
using testing::StopAll;
using testing::Unwire;
using P = PixelFormat;

// Makes a virtual camera with only the pacing flag set; the tests pass true where frames should
// follow a real clock and leave it false where frames should come as fast as the consumer takes
// them.
ComPtr<VirtualCamera> Camera(bool paced = false) { return MakeComObject<VirtualCamera>(VirtualCameraOptions{paced}); }

ComPtr<IAMStreamConfig> Config(VirtualCamera* camera) {
    // The output pin is cast to IPin so ComPtr can query it for IAMStreamConfig, the interface
    // every format test goes through.
    return ComPtr<IPin>(static_cast<IPin*>(camera->pin())).as<IAMStreamConfig>();
}

MediaType Format(IAMStreamConfig* config) {
    // GetFormat allocates the media type; it is copied into a MediaType and freed with
    // DeleteMediaType before returning, so the caller owns only the copy.
    AM_MEDIA_TYPE* t = nullptr;
    EXPECT_EQ(config->GetFormat(&t), S_OK);
    MediaType m(*t);
    DeleteMediaType(t);
    return m;
}

// Streams `frames` frames from the camera into a collector and returns them.
std::vector<FrameSink::Frame> Stream(VirtualCamera* camera, size_t frames, AM_MEDIA_TYPE* connected = nullptr) {
    // A fresh sink per call, so each Stream call starts counting at frame zero.
    auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video});
    EXPECT_EQ(camera->pin()->Connect(sink->input(), nullptr), S_OK);
    // The caller must free the connection type written here; passing nullptr skips reading it.
    if (connected) camera->pin()->ConnectionMediaType(connected);
    // The sink is listed before the camera so it is running before the first frame arrives;
    // StopAll below stops the camera first, so no frame is sent into a stopped sink.
    EXPECT_EQ(RunAll({sink.get(), camera}), S_OK);
    EXPECT_TRUE(sink->WaitFor(frames));
    StopAll({camera, sink.get()});
    // Disconnecting leaves the camera free to be given a new format or streamed again in the same
    // test.
    Unwire(camera->pin());
    auto got = sink->frames();
    // The sink may have taken a few frames past the count waited for; cutting to `frames` keeps
    // each result the same length, e.g. 7 received and 5 asked gives 5.
    got.resize(std::min(got.size(), frames));
    return got;
}

std::vector<uint8_t> Pattern(uint64_t frame, const FrameFormat& f, TestPattern& pattern) {
    // MJPEG output has no fixed size, so the buffer starts at the encoder's upper bound and is cut
    // to what Render wrote; raw formats are exactly FrameSize bytes.
    std::vector<uint8_t> out(f.pixels == P::Mjpeg ? JpegEncoder::MaxEncodedSize(f.width, f.height) : FrameSize(f));
    out.resize(pattern.Render(frame, f, out.data(), out.size()));
    return out;
}

TEST(VirtualCamera, IsACaptureSourceNamedAsTheDevice) {
    auto camera = Camera();
    EXPECT_EQ(camera->PinCount(), 1u);
    PIN_INFO info{};
    // A single output pin named Capture, whose property set reports the capture category, is how
    // the capture graph builder finds a device's capture stream.
    ASSERT_EQ(camera->pin()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Capture");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // QueryPinInfo returns the owning filter with a reference added, so it must be released here.
    info.pFilter->Release();
    auto ks = ComPtr<IPin>(static_cast<IPin*>(camera->pin())).as<IKsPropertySet>();
    ASSERT_TRUE(ks);
    GUID category{};
    DWORD returned = 0;
    ASSERT_EQ(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    LPWSTR vendor = nullptr;
    ASSERT_EQ(camera->QueryVendorInfo(&vendor), S_OK);
    EXPECT_EQ(std::u16string(vendor), u"KRV-M482CAM");
    // QueryVendorInfo allocates the string with the COM task allocator, so it is freed with
    // CoTaskMemFree.
    CoTaskMemFree(vendor);

    // Registered: CoCreateInstance makes one.
    ComPtr<IBaseFilter> made;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TarneloVirtualCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, made.put_void()),
        S_OK);
    // The created object is checked for IAMVideoProcAmp, showing the registered class gives a full
    // camera and not just a filter.
    EXPECT_TRUE(made.as<IAMVideoProcAmp>());
}

TEST(VirtualCamera, OffersSizesAndFormatsThroughStreamConfig) {
    auto camera = Camera();
    auto config = Config(camera.get());
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // The caps buffer passed to GetStreamCaps must be this large, so the reported size has to
    // match the structure.
    EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    std::set<std::tuple<int, int, int>> offered;  // pixels, width, height
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* t = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(i, &t, reinterpret_cast<BYTE*>(&caps)), S_OK);
        FrameFormat f;
        REFERENCE_TIME d = 0;
        ASSERT_TRUE(ReadVideoFormat(*t, &f, &d));
        EXPECT_EQ(caps.InputSize.cx, f.width);
        EXPECT_EQ(caps.MinFrameInterval, VirtualCameraPin::kMinFrameDuration);
        EXPECT_EQ(caps.MaxFrameInterval, VirtualCameraPin::kMaxFrameDuration);
        // Every capability offers 333333 units of 100 ns, one thirtieth of a second, i.e. 30
        // frames a second.
        EXPECT_EQ(d, 333333);
        offered.insert({static_cast<int>(f.pixels), f.width, f.height});
        DeleteMediaType(t);
    }
    // Three formats times four sizes must all be present; the camera may offer more, since only
    // membership is checked.
    for (P p : {P::Yuy2, P::Rgb24, P::Mjpeg})
        for (auto [w, h] : {std::pair{640, 480}, {320, 240}, {1280, 720}, {1920, 1080}})
            EXPECT_TRUE(offered.count({static_cast<int>(p), w, h})) << static_cast<int>(p) << " " << w << "x" << h;
    AM_MEDIA_TYPE* t = nullptr;
    BYTE caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)];
    // An index equal to the count is one past the end, answered with S_FALSE; a null type pointer
    // is E_POINTER.
    EXPECT_EQ(config->GetStreamCaps(count, &t, caps), S_FALSE);
    EXPECT_EQ(config->GetStreamCaps(0, nullptr, caps), E_POINTER);

    FrameFormat current;
    REFERENCE_TIME d = 0;
    ASSERT_TRUE(ReadVideoFormat(Format(config.get()).get(), &current, &d));
    // With no SetFormat call the camera starts at YUY2 640x480.
    EXPECT_EQ(current, (FrameFormat{P::Yuy2, 640, 480, false}));
    EXPECT_EQ(d, 333333);
}

TEST(VirtualCamera, SetFormatTakesOfferedFormatsAndRates) {
    auto camera = Camera();
    auto config = Config(camera.get());
    const struct {
        const char* name;
        MediaType type;
        HRESULT expect;
    } cases[] = {
        {"RGB24 320x240", VideoTypeFor({P::Rgb24, 320, 240, true}, 333333), S_OK},
        {"7.5 frames a second", VideoTypeFor({P::Rgb24, 320, 240, true}, 1333333), S_OK},
        {"one frame every two seconds", VideoTypeFor({P::Rgb24, 320, 240, true}, 20000000), S_OK},
        {"zero keeps the rate", VideoTypeFor({P::Rgb24, 320, 240, true}, 0), S_OK},
        {"too fast", VideoTypeFor({P::Rgb24, 320, 240, true}, 10000), VFW_E_INVALIDMEDIATYPE},
        {"negative", VideoTypeFor({P::Rgb24, 320, 240, true}, -333333), VFW_E_INVALIDMEDIATYPE},
        {"a size it has not", VideoTypeFor({P::Yuy2, 800, 600, false}, 333333), VFW_E_INVALIDMEDIATYPE},
        {"a format it has not", VideoTypeFor({P::I420, 640, 480, false}, 333333), VFW_E_INVALIDMEDIATYPE},
        {"top-down RGB", VideoTypeFor({P::Rgb24, 640, 480, false}, 333333), VFW_E_INVALIDMEDIATYPE},
        {"no format block", MediaType(), VFW_E_INVALIDMEDIATYPE},
    };
    for (const auto& c : cases) {
        MediaType t = c.type;
        EXPECT_EQ(config->SetFormat(t.ptr()), c.expect) << c.name;
    }
    // A null media type pointer is refused before anything else.
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
    FrameFormat f;
    REFERENCE_TIME d = 0;
    ASSERT_TRUE(ReadVideoFormat(Format(config.get()).get(), &f, &d));
    EXPECT_EQ(f, (FrameFormat{P::Rgb24, 320, 240, true}));
    // The last accepted case asked for rate zero, which kept the two-second interval set by the
    // case before it, so 20000000 is expected here.
    EXPECT_EQ(d, 20000000);

    // After SetFormat the pin offers that format alone, and streams it.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(camera->pin()->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* t[2] = {};
    ULONG fetched = 0;
    // Asking for two types and getting one proves the pin offers only the format just set.
    types->Next(2, t, &fetched);
    EXPECT_EQ(fetched, 1u);
    for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(t[i]);
    MediaType fast = VideoTypeFor({P::Rgb24, 320, 240, true}, 333333);
    // Back to 30 frames a second before streaming, so two frames arrive quickly instead of one
    // every two seconds.
    ASSERT_EQ(config->SetFormat(fast.ptr()), S_OK);
    auto frames = Stream(camera.get(), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].data.size(), FrameSize({P::Rgb24, 320, 240, true}));
}

TEST(VirtualCamera, StartsWithTheFormatTheEnvironmentNames) {
    const struct {
        const char* setting;
        // Only pixel format, width and height are compared below, so the orientation field here is
        // not checked.
        FrameFormat expect;  // the first capability when the setting names nothing it offers
    } cases[] = {
        {"MJPG:1920x1080", {P::Mjpeg, 1920, 1080, true}}, {"RGB24:320x240", {P::Rgb24, 320, 240, true}},
        {"YUY2:800x600", {P::Yuy2, 640, 480, true}},      {"YUY2:640x480x", {P::Yuy2, 640, 480, true}},
        {"I420:640x480", {P::Yuy2, 640, 480, true}},      {"", {P::Yuy2, 640, 480, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each case rewrites the variable and builds a new camera, since the options are read from
        // the environment when the camera is made.
        setenv("TARNELO_VIRTUAL_CAMERA_FORMAT", c.setting, 1);
        auto camera = MakeComObject<VirtualCamera>(VirtualCameraOptionsFromEnvironment());
        FrameFormat f;
        REFERENCE_TIME d = 0;
        ASSERT_TRUE(ReadVideoFormat(Format(Config(camera.get()).get()).get(), &f, &d));
        EXPECT_EQ(f.pixels, c.expect.pixels);
        EXPECT_EQ(f.width, c.expect.width);
        EXPECT_EQ(f.height, c.expect.height);
    }
    // Cleared so later tests in the same process see the default format.
    unsetenv("TARNELO_VIRTUAL_CAMERA_FORMAT");
}

TEST(VirtualCamera, StreamsThePatternWithSampleTimes) {
    const struct {
        const char* name;
        FrameFormat format;
        double tolerance;
    } cases[] = {{"yuy2", {P::Yuy2, 640, 480, false}, 0},
                 {"rgb24", {P::Rgb24, 320, 240, true}, 0},
                 {"mjpeg", {P::Mjpeg, 1280, 720, false}, 3}};
    // The live-object count before and after the loop shows that each camera, sink and their
    // samples are released.
    const auto before = testing::CountLive();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = Camera();
        auto config = Config(camera.get());
        // 400000 units of 100 ns is 40 ms, 25 frames a second; frame i then runs from i*400000 to
        // (i+1)*400000, e.g. frame 2 from 800000 to 1200000.
        MediaType t = VideoTypeFor(c.format, 400000);
        ASSERT_EQ(config->SetFormat(t.ptr()), S_OK);
        AM_MEDIA_TYPE connected{};
        auto frames = Stream(camera.get(), 5, &connected);
        // The connection must use exactly the type set, format block included.
        EXPECT_EQ(MediaType(connected), t);
        FreeMediaType(connected);
        ASSERT_EQ(frames.size(), 5u);
        TestPattern pattern;
        FrameConverter converter;
        const FrameFormat yuy2{P::Yuy2, c.format.width, c.format.height, false};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(frames[i].start, i * 400000);
            EXPECT_EQ(frames[i].stop, (i + 1) * 400000);
            // MJPEG is lossy, so frames are decoded to YUY2 and compared to the pattern by mean
            // difference under the tolerance; the raw formats must match the pattern byte for
            // byte.
            if (c.format.pixels == P::Mjpeg) {
                std::vector<uint8_t> decoded(FrameSize(yuy2));
                ASSERT_TRUE(
                    converter.Convert(c.format, frames[i].data.data(), frames[i].data.size(), yuy2, decoded.data()));
                EXPECT_LT(MeanDifference(decoded, Pattern(i, yuy2, pattern)), c.tolerance);
            } else {
                EXPECT_EQ(frames[i].data, Pattern(i, c.format, pattern)) << "frame " << i;
            }
        }
    }
    EXPECT_EQ(testing::CountLive(), before);
}

TEST(VirtualCamera, PacedStreamKeepsItsSampleTimes) {
    // Paced by the real clock at 60 frames a second: the frames come numbered and timed in order.
    auto camera = Camera(true);
    auto config = Config(camera.get());
    MediaType t = VideoTypeFor({P::Yuy2, 320, 240, false}, VirtualCameraPin::kMinFrameDuration);
    ASSERT_EQ(config->SetFormat(t.ptr()), S_OK);
    auto frames = Stream(camera.get(), 6);
    ASSERT_EQ(frames.size(), 6u);
    // Paced frames may be skipped, so only increasing start times that differ from the first by
    // whole frame intervals are required, not consecutive ones.
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].start, frames[i - 1].start);
        EXPECT_EQ((frames[i].start - frames[0].start) % VirtualCameraPin::kMinFrameDuration, 0);
    }
}

// A graph's reference clock that stands at one time.
class StoppedClock final : public ComObject<IReferenceClock> {
public:
    // The clock never moves, so the stream time the camera derives from it is fixed and the sample
    // times checked below are exact.
    explicit StoppedClock(REFERENCE_TIME now) : now_(now) {}
    STDMETHOD(GetTime)(REFERENCE_TIME* time) override {
        *time = now_;
        return S_OK;
    }

private:
    const REFERENCE_TIME now_;
};

TEST(VirtualCamera, InAGraphWithAClockFramesCarryItsStreamTimeAndPausedItCannotCue) {
    auto camera = Camera();
    auto config = Config(camera.get());
    MediaType t = VideoTypeFor({P::Yuy2, 320, 240, false}, 400000);
    ASSERT_EQ(config->SetFormat(t.ptr()), S_OK);
    auto clock = MakeComObject<StoppedClock>(50'000'000);
    ASSERT_EQ(camera->SetSyncSource(clock.get()), S_OK);
    ComPtr<IReferenceClock> given;
    EXPECT_EQ(camera->GetSyncSource(given.put()), S_OK);
    EXPECT_EQ(given.get(), clock.get());

    auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video});
    ASSERT_EQ(camera->pin()->Connect(sink->input(), nullptr), S_OK);
    // Run by a graph that started its stream 1 s of clock time ago: the stream time is 4 s.
    ASSERT_EQ(sink->Run(0), S_OK);
    // Run's argument is the stream start time: 10'000'000 units is 1 s, the clock stands at
    // 50'000'000 (5 s), so the stream time is 5 s minus 1 s.
    ASSERT_EQ(camera->Run(10'000'000), S_OK);
    EXPECT_TRUE(sink->WaitFor(3));
    // A live source: paused, it says it has nothing to cue.
    EXPECT_EQ(camera->Pause(), VFW_S_CANT_CUE);
    FILTER_STATE state;
    EXPECT_EQ(camera->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    StopAll({camera.get(), sink.get()});
    // Once stopped, GetState gives plain S_OK again.
    EXPECT_EQ(camera->GetState(0, &state), S_OK);
    Unwire(camera->pin());
    auto frames = sink->frames();
    ASSERT_GE(frames.size(), 3u);
    // Frame i starts at 40'000'000 + i*400000, e.g. frame 2 at 40'800'000, i.e. 4.08 s of stream
    // time.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(frames[i].start, 40'000'000 + static_cast<REFERENCE_TIME>(i) * 400000);
    // Clears the clock given to the camera before the test's objects are released.
    camera->SetSyncSource(nullptr);
}

constexpr GUID CLSID_HoldUp = {0x7e57f003, 0, 0, {9, 8, 7, 6, 5, 4, 3, 2}};

// Passes the stream on; on the chosen frames it holds the camera up for that many of its frame periods, as
// a consumer that falls behind (a busy machine, memory touched for the first time) does.
class HoldUp final : public TransformFilter {
public:
    // `holds` maps a zero-based frame index to a number of frame periods; `period` is the camera's
    // frame interval as a steady_clock duration.
    HoldUp(std::shared_ptr<SimulatedClock> clock, std::chrono::steady_clock::duration period, std::map<int, int> holds)
        : TransformFilter(CLSID_HoldUp), clock_(std::move(clock)), period_(period), holds_(std::move(holds)) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override {
        // A single output type: exactly the input type, since the samples pass through unchanged.
        if (index != 0) return false;
        *type = MediaType(input);
        return true;
    }
    // In place: the sample goes downstream as it came, so the filter adds only the delay.
    bool InPlace() const override { return true; }
    HRESULT TransformInPlace(IMediaSample*) override {
        // seen_ counts frames from zero; on a listed frame the shared simulated clock jumps by
        // that many periods, e.g. {10, 3} moves it three frame intervals at the eleventh frame, so
        // the camera finds itself three frames late.
        if (auto it = holds_.find(seen_++); it != holds_.end()) clock_->Advance(it->second * period_);
        return S_OK;
    }

private:
    std::shared_ptr<SimulatedClock> clock_;
    std::chrono::steady_clock::duration period_;
    std::map<int, int> holds_;
    // Counts the samples seen so far, the key looked up in holds_.
    int seen_ = 0;
};

// The decoding times ffprobe reads from a file's video packets, in its 90 kHz units (a program stream
// states every packet's, not every presentation time).
std::vector<long> FrameTimes(const std::string& path) {
    // One decode timestamp per line; csv=p=0 drops the section name so each line is just the
    // number.
    std::istringstream in(
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=dts -of csv=p=0 '" + path + "'"));
    std::vector<long> times;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) times.push_back(std::stol(line));
    // Sorted so the gaps below are measured between neighbouring times whatever order the packets
    // come in.
    std::sort(times.begin(), times.end());
    return times;
}

TEST(VirtualCamera, ARecordingKeepsEveryFrameThroughHoldUpsShorterThanTheQueue) {
    // Camera -> hold-up -> MPEG-2 encoder -> file, on a simulated clock. A hold-up of 3 frame periods is
    // caught up from the queue; one of 8 loses the 4 frames beyond it. ffprobe must find every frame the
    // camera sent, each at its own time (30 fps): the file's times leave exactly one gap, of the lost
    // frames.
    const auto before = testing::CountLive();
    TempDir dir;
    const std::string path = dir.File("held.mpg");
    auto clock = std::make_shared<SimulatedClock>();
    VirtualCameraOptions options;
    options.clock = clock;
    options.format = FrameFormat{P::Yuy2, 320, 240, true};
    auto camera = MakeComObject<VirtualCamera>(options);
    // The default frame duration is in 100 ns units; times 100 gives nanoseconds for the simulated
    // clock.
    const auto period = std::chrono::nanoseconds(VirtualCameraPin::kDefaultFrameDuration * 100);
    // Frame 10 is held 3 periods and frame 30 held 8.
    auto holdUp = MakeComObject<HoldUp>(clock, period, std::map<int, int>{{10, 3}, {30, 8}});
    auto encoder = MakeComObject<Mpeg2EncoderFilter>();
    auto writer = MakeComObject<FileWriter>();
    ASSERT_EQ(writer->SetFileName(FromUtf8(path).c_str(), nullptr), S_OK);
    ASSERT_EQ(camera->pin()->Connect(holdUp->input(), nullptr), S_OK);
    ASSERT_EQ(holdUp->output()->Connect(encoder->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(encoder->GetPin(1)->Connect(writer->input(), nullptr), S_OK);
    // Started downstream first so each filter runs before samples reach it.
    ASSERT_EQ(RunAll({writer.get(), encoder.get(), holdUp.get(), camera.get()}), S_OK);
    // Waits on the camera's own count with a 30 s limit, since the simulated clock only moves as
    // frames are made and held.
    EXPECT_TRUE(camera->WaitForFrames(60, std::chrono::seconds(30)));
    StopAll({camera.get(), holdUp.get(), writer.get(), encoder.get()});
    Unwire(camera->pin());
    Unwire(holdUp->output());
    Unwire(encoder->GetPin(1));

    const long sent = static_cast<long>(camera->framesDelivered());
    EXPECT_EQ(camera->framesSkipped(), 4u);
    const std::vector<long> times = FrameTimes(path);
    // Every frame the camera delivered must appear as a packet in the file, so nothing delivered
    // is lost in the encoder or writer.
    ASSERT_EQ(static_cast<long>(times.size()), sent);
    std::vector<long> gaps;  // frames missing between two frames of the file
    for (size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] != 3000) gaps.push_back((times[i] - times[i - 1]) / 3000 - 1);
    EXPECT_EQ(gaps, std::vector<long>{4});
    // All four filters are released before counting live objects, which would otherwise still hold
    // them.
    camera = nullptr, holdUp = nullptr, encoder = nullptr, writer = nullptr;
    EXPECT_EQ(testing::CountLive(), before);
}

TEST(VirtualCamera, RateChangesWhileRunningSizeChangesDoNot) {
    auto camera = Camera(true);
    auto config = Config(camera.get());
    // keep = 100000 lets the sink keep every frame, so the whole sequence can be checked for
    // overlaps after the change.
    auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video, .keep = 100000});
    ASSERT_EQ(camera->pin()->Connect(sink->input(), nullptr), S_OK);
    ASSERT_EQ(RunAll({sink.get(), camera.get()}), S_OK);
    ASSERT_TRUE(sink->WaitFor(3));
    MediaType slower = VideoTypeFor({P::Yuy2, 640, 480, false}, 666666);
    // 666666 units is 15 frames a second; only the rate changes, so it is taken while running.
    EXPECT_EQ(config->SetFormat(slower.ptr()), S_OK);
    MediaType bigger = VideoTypeFor({P::Yuy2, 1280, 720, false}, 666666);
    // A new size would change the sample size on a live connection, so it is refused until the
    // camera stops.
    EXPECT_EQ(config->SetFormat(bigger.ptr()), VFW_E_NOT_STOPPED);
    // Three frames after the change are waited for so the last frame surely carries the new rate.
    const size_t seen = sink->count();
    ASSERT_TRUE(sink->WaitFor(seen + 3));
    StopAll({camera.get(), sink.get()});
    Unwire(camera->pin());
    auto frames = sink->frames();
    const auto& last = frames.back();
    EXPECT_EQ(last.stop - last.start, 666666);
    // The size stays at the 640x480 YUY2 default, showing the refused change left the format
    // alone.
    EXPECT_EQ(last.data.size(), FrameSize({P::Yuy2, 640, 480, false}));
    // No overlap and no gap but whole frames a busy machine made it skip.
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i].start, frames[i - 1].stop) << i;
}

TEST(VirtualCamera, ProcAmpControlsChangeThePicture) {
    auto camera = Camera();
    auto amp = ComPtr<IBaseFilter>(camera.get()).as<IAMVideoProcAmp>();
    ASSERT_TRUE(amp);
    for (LONG property : {VideoProcAmp_Brightness, VideoProcAmp_Contrast, VideoProcAmp_Hue, VideoProcAmp_Saturation}) {
        LONG min, max, step, def, flags;
        ASSERT_EQ(amp->GetRange(property, &min, &max, &step, &def, &flags), S_OK);
        EXPECT_LT(min, max);
        // Each control is manual only: a value outside the range and the Auto flag are both
        // refused below.
        EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
        LONG value = 0;
        ASSERT_EQ(amp->Get(property, &value, &flags), S_OK);
        EXPECT_EQ(value, def);
        EXPECT_EQ(amp->Set(property, max + 1, VideoProcAmp_Flags_Manual), E_INVALIDARG);
        EXPECT_EQ(amp->Set(property, def, VideoProcAmp_Flags_Auto), E_INVALIDARG);
    }
    LONG a, b, c, d, e;
    // Gamma and Sharpness are not among the four supported controls.
    EXPECT_EQ(amp->GetRange(VideoProcAmp_Gamma, &a, &b, &c, &d, &e), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(amp->Set(VideoProcAmp_Sharpness, 0, VideoProcAmp_Flags_Manual), E_PROP_ID_UNSUPPORTED);

    ASSERT_EQ(amp->Set(VideoProcAmp_Saturation, 0, VideoProcAmp_Flags_Manual), S_OK);
    ASSERT_EQ(amp->Set(VideoProcAmp_Brightness, 30, VideoProcAmp_Flags_Manual), S_OK);
    auto frames = Stream(camera.get(), 1);
    ASSERT_EQ(frames.size(), 1u);
    TestPattern plain, adjusted;
    adjusted.SetControl(PatternControl::Saturation, 0);
    adjusted.SetControl(PatternControl::Brightness, 30);
    const FrameFormat f{P::Yuy2, 640, 480, false};
    EXPECT_NE(frames[0].data, Pattern(0, f, plain));
    // The frame differs from the plain pattern and equals the pattern rendered with the same two
    // control values, so the camera applies the controls through the pattern's renderer.
    EXPECT_EQ(frames[0].data, Pattern(0, f, adjusted));
}

TEST(VirtualCamera, ManyRunsLeaveNothingBehind) {
    const auto before = testing::CountLive();
    const int files = OpenFileCount();
    auto camera = Camera(true);
    // keep = 1 holds only the newest frame, so 200 runs do not build up memory in the sink.
    auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video, .keep = 1});
    ASSERT_EQ(camera->pin()->Connect(sink->input(), nullptr), S_OK);
    // Each cycle starts and stops the paced camera's streaming; any thread, sample or descriptor
    // left by a cycle would show after 200 in the counts below.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(RunAll({sink.get(), camera.get()}), S_OK);
        StopAll({camera.get(), sink.get()});
    }
    Unwire(camera->pin());
    camera = nullptr;
    sink = nullptr;
    EXPECT_EQ(testing::CountLive(), before);
    // Open files are compared too, since a run can leave a descriptor without leaving a COM
    // object.
    EXPECT_EQ(OpenFileCount(), files);
}

}  // namespace
}  // namespace tarnelo
