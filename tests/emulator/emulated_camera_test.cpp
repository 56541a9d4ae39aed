// The platform's V4L2 side against the camera emulator (run by scripts/emulate-camera.sh with camera-a.txt
// and camera-b.txt, in either order): which camera is chosen, what the device offers and settles on, and
// how each of the emulator's faults reaches the platform. Frames are judged by libjpeg-turbo and by the
// JPEG markers, not by our decoder; the emulator's own log says which frame a fault hit.
#include <fcntl.h>
#include <poll.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devices/v4l2/v4l2_camera.h"
#include "devices/v4l2/v4l2_camera_list.h"
#include "devices/v4l2/v4l2_camera_pin.h"
#include "devices/v4l2/v4l2_device.h"
#include "devices/v4l2/v4l2_stream.h"
#include "dshow/media_type.h"
#include "kernel32/utf.h"
#include "testing/frame_sink.h"

namespace tarnelo {
namespace {

using testing::FrameSink;
using testing::FrameSinkOptions;

constexpr const char* kFirstPort = "usb-0000:00:14.0-1";

std::string Environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The emulator's command file and log.
class Emulator {
public:
    Emulator() : control_(Environment("V4L2_EMULATOR_CONTROL")), log_(Environment("V4L2_EMULATOR_LOG")) {}
    bool available() const { return !control_.empty() && !log_.empty(); }

    size_t LogSize() const {
        std::ifstream in(log_, std::ios::ate);
        return in ? static_cast<size_t>(in.tellg()) : 0;
    }
    std::string LogSince(size_t offset) const {
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        std::string s = all.str();
        return offset < s.size() ? s.substr(offset) : "";
    }
    // Appends a command and waits until the emulator has taken it (its log says so).
    void Command(const std::string& line) {
        size_t from = LogSize();
        {
            std::ofstream out(control_, std::ios::app);
            out << line << "\n";
        }
        std::string verb = line.substr(0, line.find(' '));
        std::string node = line.substr(line.find(' ') + 1);
        node = node.substr(0, node.find(' '));
        std::string expected = node + " " + verb;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (LogSince(from).find(expected) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the emulator did not take " << line;
            std::this_thread::yield();
        }
    }
    // The sequence numbers of frames the log says a fault hit since offset.
    std::vector<uint32_t> FaultedFrames(size_t offset, const std::string& fault) const {
        std::vector<uint32_t> out;
        std::istringstream lines(LogSince(offset));
        for (std::string line; std::getline(lines, line);) {
            unsigned sequence;
            char what[32];
            if (std::sscanf(line.c_str(), "video%*d frame %u %31s", &sequence, what) == 2 && fault == what)
                out.push_back(sequence);
        }
        return out;
    }

private:
    std::string control_, log_;
};

// The node of a camera by its port path.
std::string NodeOf(const std::string& busInfo) {
    auto ops = SystemV4l2DeviceOps();
    for (const std::string& path : ops->ListNodes()) {
        auto device = V4l2Device::Open(ops, path);
        std::string card, bus;
        uint32_t caps;
        if (device && device->QueryCapabilities(&card, &caps, &bus) && bus == busInfo &&
            (caps & V4L2_CAP_VIDEO_CAPTURE))
            return path;
    }
    return "";
}

std::string BusInfoOf(const std::string& path) {
    auto device = V4l2Device::Open(SystemV4l2DeviceOps(), path);
    std::string card, bus;
    uint32_t caps;
    if (!device || !device->QueryCapabilities(&card, &caps, &bus)) return "";
    return bus;
}

TEST(EmulatedCameraIdentity, TheCameraOnTheFirstPortComesFirstWhateverItsNodeAndMetadataNodesAreNotListed) {
    std::vector<DeviceEntry> cameras = ListV4l2Cameras(SystemV4l2DeviceOps());
    ASSERT_EQ(cameras.size(), 2u);  // two cameras, each with a capture and a metadata node
    for (const DeviceEntry& c : cameras) EXPECT_EQ(c.friendlyName, u"KRV-M482CAM");
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(cameras[0].bind(IID_IBaseFilter, filter.put_void()), S_OK);
    std::string path = static_cast<V4l2Camera*>(filter.get())->devicePath();
    EXPECT_EQ(BusInfoOf(path), kFirstPort) << "chose " << path;
}

class EmulatedCamera : public ::testing::Test {
protected:
    void SetUp() override {
        if (!emulator_.available()) GTEST_SKIP() << "run by scripts/emulate-camera.sh with the emulator's log set";
        pathA_ = NodeOf("usb-0000:00:14.0-2");
        ASSERT_FALSE(pathA_.empty());
    }
    Emulator emulator_;
    std::string pathA_;
};

TEST_F(EmulatedCamera, ACameraThatRefusesToOpenIsSkippedWithOneLineNamingItAndTheReason) {
    std::string node = pathA_.substr(5);
    for (const char* error : {"EBUSY", "EACCES"}) {
        SCOPED_TRACE(error);
        emulator_.Command("open-error " + node + " " + error);
        ::testing::internal::CaptureStderr();
        std::vector<DeviceEntry> cameras = ListV4l2Cameras(SystemV4l2DeviceOps());
        std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(cameras.size(), 1u);  // the other one is still there to be tried
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(cameras[0].bind(IID_IBaseFilter, filter.put_void()), S_OK);
        EXPECT_NE(static_cast<V4l2Camera*>(filter.get())->devicePath(), pathA_);
        std::string reason = std::string(error) == "EBUSY" ? "Device or resource busy" : "Permission denied";
        EXPECT_NE(said.find(pathA_ + ": " + reason), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    }
    emulator_.Command("open-error " + node + " none");
    EXPECT_EQ(ListV4l2Cameras(SystemV4l2DeviceOps()).size(), 2u);
}

// A node opened as the camera filter opens it: its name, port and serial number, then its modes, all of which
// Reopen goes by. Null when any of that fails.
std::unique_ptr<V4l2Device> OpenAsTheCameraDoes(const std::string& path) {
    auto device = V4l2Device::Open(SystemV4l2DeviceOps(), path);
    std::string card, bus;
    uint32_t caps;
    if (!device || !device->QueryCapabilities(&card, &caps, &bus) || device->EnumerateModes().empty()) return nullptr;
    return device;
}

// Plugged into another port, a camera is known again by its serial number; one without a serial number,
// as the only camera without one of its name and formats (camera B here; see EmulatedTwins for two alike).
TEST_F(EmulatedCamera, PluggedIntoAnotherPortACameraIsKnownAgainBySerialNumberOrAsTheOnlyOneLikeIt) {
    const struct {
        const char* port;
        const char* serial;
    } cases[] = {{"usb-0000:00:14.0-2", "2A1F0C9E"}, {kFirstPort, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string path = NodeOf(c.port), node = path.substr(5);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(SystemV4l2DeviceOps()->UsbSerial(path), c.serial);
        auto device = OpenAsTheCameraDoes(path);
        ASSERT_TRUE(device);
        emulator_.Command("unplug " + node);
        emulator_.Command("replug " + node + " usb-0000:00:14.0-9");
        EXPECT_EQ(BusInfoOf(path), "usb-0000:00:14.0-9");
        EXPECT_TRUE(device->Reopen());
        // Back where it was, for the tests after this one.
        emulator_.Command("unplug " + node);
        emulator_.Command("replug " + node + " " + c.port);
        EXPECT_TRUE(device->Reopen());
    }
}

// Two cameras alike, neither with a serial number (run with camera-b.txt and camera-b-twin.txt): one plugged
// into another port cannot be told from the other, so neither is taken for it.
TEST(EmulatedTwins, ACameraWithoutASerialNumberIsNotTakenForAnotherJustLikeIt) {
    Emulator emulator;
    if (!emulator.available()) GTEST_SKIP() << "run by scripts/emulate-camera.sh with the emulator's log set";
    const std::string path = NodeOf(kFirstPort);
    if (path.empty() || NodeOf("usb-0000:00:14.0-3").empty()) GTEST_SKIP() << "run with camera B and its twin";
    auto device = OpenAsTheCameraDoes(path);
    ASSERT_TRUE(device);
    const std::string node = path.substr(5);
    emulator.Command("unplug " + node);
    emulator.Command("replug " + node + " usb-0000:00:14.0-9");
    EXPECT_FALSE(device->Reopen());
    emulator.Command("unplug " + node);
    emulator.Command("replug " + node + " " + kFirstPort);
    EXPECT_TRUE(device->Reopen()) << "back in its own port";
}

TEST_F(EmulatedCamera, OffersEachSizeAndRateAsListedAndReadsBackTheRateItSettledOn) {
    auto device = V4l2Device::Open(SystemV4l2DeviceOps(), pathA_);
    ASSERT_TRUE(device);
    std::vector<V4l2Mode> modes = device->EnumerateModes();
    // MJPG as listed; the YUYV range by its largest size, the common sizes on its steps and its smallest,
    // each with its range of rates; NV12 as listed.
    struct Expected {
        uint32_t fourcc, width, height;
        std::vector<REFERENCE_TIME> intervals;
    };
    const Expected expected[] = {
        {V4L2_PIX_FMT_MJPEG, 640, 480, {333333, 666666, 2000000}},
        {V4L2_PIX_FMT_MJPEG, 320, 240, {333333}},
        {V4L2_PIX_FMT_YUYV, 640, 480, {333333, 10000000}},
        {V4L2_PIX_FMT_YUYV, 640, 360, {333333, 10000000}},
        {V4L2_PIX_FMT_YUYV, 352, 288, {333333, 10000000}},
        {V4L2_PIX_FMT_YUYV, 320, 240, {333333, 10000000}},
        {V4L2_PIX_FMT_YUYV, 176, 144, {333333, 10000000}},
        {V4L2_PIX_FMT_YUYV, 160, 120, {333333, 10000000}},
        {V4L2_PIX_FMT_NV12, 320, 240, {333333}},
    };
    ASSERT_EQ(modes.size(), std::size(expected));
    for (size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(modes[i].fourcc, expected[i].fourcc) << i;
        EXPECT_EQ(modes[i].width, expected[i].width) << i;
        EXPECT_EQ(modes[i].height, expected[i].height) << i;
        EXPECT_EQ(modes[i].intervals, expected[i].intervals) << i;
    }
    device.reset();

    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateV4l2Camera(SystemV4l2DeviceOps(), pathA_, IID_IBaseFilter, filter.put_void()), S_OK);
    V4l2CameraPin* pin = static_cast<V4l2Camera*>(filter.get())->pin();
    struct Case {
        REFERENCE_TIME asked, settled;
    };
    // 640x480 MJPG lists 30, 15 and 5 fps: the camera takes the nearest.
    for (Case c : {Case{10'000'000 / 24, 333333}, Case{10'000'000 / 12, 666666}, Case{10'000'000, 2000000}}) {
        AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(pin->GetFormat(&type), S_OK);
        reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = c.asked;
        EXPECT_EQ(pin->SetFormat(type), S_OK);
        DeleteMediaType(type);
        ASSERT_EQ(pin->GetFormat(&type), S_OK);
        EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame, c.settled) << c.asked;
        DeleteMediaType(type);
    }
}

// NV12 reaches the graph as I420: the bars, told apart by their luma falling from white to black, carry
// their own chroma (blue: U high, V low; red: the other way round) in separate planes.
TEST_F(EmulatedCamera, StreamsNv12AsI420WithTheChromaPlanesApart) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateV4l2Camera(SystemV4l2DeviceOps(), pathA_, IID_IBaseFilter, filter.put_void()), S_OK);
    V4l2Camera* camera = static_cast<V4l2Camera*>(filter.get());
    IPin* pin = camera->pin();
    int count = 0, size = 0;
    ASSERT_EQ(camera->pin()->GetNumberOfCapabilities(&count, &size), S_OK);
    AM_MEDIA_TYPE* i420 = nullptr;
    for (int i = 0; i < count && !i420; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        ASSERT_EQ(camera->pin()->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        if (type->subtype == MEDIASUBTYPE_I420)
            i420 = type;
        else
            DeleteMediaType(type);
    }
    ASSERT_TRUE(i420) << "NV12 is offered";
    EXPECT_EQ(camera->pin()->SetFormat(i420), S_OK);
    DeleteMediaType(i420);
    ComPtr<FrameSink> sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video, .keep = 1});
    ASSERT_EQ(pin->Connect(sink->input(), nullptr), S_OK);
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_TRUE(sink->WaitFor(1));
    const std::vector<FrameSink::Frame> frames = sink->frames();
    filter->Stop();
    sink->Stop();
    sink->input()->Disconnect();
    pin->Disconnect();

    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t>& frame = frames[0].data;
    const int w = 320, h = 240;
    ASSERT_EQ(frame.size(), static_cast<size_t>(w * h * 3 / 2));
    const uint8_t* y = frame.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + (w / 2) * (h / 2);
    const int row = h * 45 / 100;
    // The middle of each bar, wherever the bars have moved to: the eight luma levels of the bars.
    std::vector<std::pair<int, int>> levels;  // luma, x
    for (int x = 0; x < w; x += 4) {
        int l = y[row * w + x];
        bool seen = std::any_of(levels.begin(), levels.end(), [&](auto& p) { return std::abs(p.first - l) < 6; });
        if (!seen) levels.emplace_back(l, x);
    }
    std::sort(levels.begin(), levels.end());
    ASSERT_GE(levels.size(), 8u);
    auto chroma = [&](int x, const uint8_t* plane) { return plane[(row / 2) * (w / 2) + x / 2]; };
    int blueX = levels[1].second, redX = levels[2].second;  // the darkest after black
    EXPECT_GT(chroma(blueX, u), 160);
    EXPECT_LT(chroma(blueX, v), 128);
    EXPECT_GT(chroma(redX, v), 160);
    EXPECT_LT(chroma(redX, u), 128);
}

// A stream of 640x480 MJPG frames from camera A, read as the platform reads it.
class EmulatedStream : public EmulatedCamera {
protected:
    struct Frame {
        uint32_t sequence;
        std::vector<uint8_t> data;
        bool flagged;
        int64_t timestampNs;
    };

    void SetUp() override {
        EmulatedCamera::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        device_ = V4l2Device::Open(SystemV4l2DeviceOps(), pathA_);
        ASSERT_TRUE(device_);
        std::string card, bus;
        uint32_t caps;
        ASSERT_TRUE(device_->QueryCapabilities(&card, &caps, &bus));
        V4l2PixFormat actual;
        ASSERT_TRUE(device_->SetFormat(V4L2_PIX_FMT_MJPEG, 640, 480, &actual));
        StartStream();
    }
    void TearDown() override { stream_.reset(); }

    void StartStream() {
        stream_ = V4l2Stream::Create(*device_, 4);
        ASSERT_TRUE(stream_);
        ASSERT_TRUE(stream_->Start());
    }

    // The next frame; 0, or the errno that ended the stream (the poll events in *events).
    int Next(Frame* frame, short* events = nullptr) {
        for (;;) {
            pollfd p{device_->fd(), POLLIN, 0};
            if (poll(&p, 1, 30'000) <= 0) return ETIMEDOUT;
            if (events) *events = p.revents;
            V4l2Frame f;
            int error = stream_->Dequeue(&f);
            if (error == EAGAIN) continue;
            if (error) return error;
            *frame = {f.sequence, std::vector<uint8_t>(f.data, f.data + f.bytesUsed), f.corrupt, f.timestampNs};
            return stream_->Requeue(f.index);
        }
    }
    // Frames until the one of this sequence number has been read.
    std::map<uint32_t, Frame> ReadThrough(uint32_t last) {
        std::map<uint32_t, Frame> frames;
        Frame f;
        do {
            EXPECT_EQ(Next(&f), 0);
            if (::testing::Test::HasFailure()) break;
            frames[f.sequence] = f;
        } while (f.sequence < last);
        return frames;
    }

    static bool Decodes(const std::vector<uint8_t>& jpeg) {
        tjhandle h = tjInitDecompress();
        int w = 0, hgt = 0, sub = 0, space = 0;
        bool ok = !jpeg.empty() && tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &hgt, &sub, &space) == 0 &&
                  w == 640 && hgt == 480;
        std::vector<uint8_t> rgb(640 * 480 * 3);
        ok = ok && tjDecompress2(h, jpeg.data(), jpeg.size(), rgb.data(), 640, 0, 480, TJPF_RGB, 0) == 0;
        tjDestroy(h);
        return ok;
    }
    static bool EndsWithEndOfImage(const std::vector<uint8_t>& jpeg) {
        return jpeg.size() >= 4 && jpeg[jpeg.size() - 2] == 0xFF && jpeg[jpeg.size() - 1] == 0xD9;
    }

    std::unique_ptr<V4l2Device> device_;
    std::unique_ptr<V4l2Stream> stream_;
};

// Each fault command spoils the frames it names and only those; the stream goes on.
TEST_F(EmulatedStream, SpoiltFramesAreTheOnesTheCommandNamesAndTheStreamGoesOn) {
    Frame first;
    ASSERT_EQ(Next(&first), 0);
    ASSERT_TRUE(Decodes(first.data)) << "a plain frame decodes";
    ASSERT_TRUE(EndsWithEndOfImage(first.data));
    const std::string node = pathA_.substr(5);
    struct Case {
        const char* fault;
        bool (*spoilt)(const Frame&);
    };
    const Case cases[] = {
        {"corrupt", [](const Frame& f) { return !Decodes(f.data) && !f.flagged; }},
        {"short", [](const Frame& f) { return !EndsWithEndOfImage(f.data) && !f.data.empty(); }},
        {"empty", [](const Frame& f) { return f.data.empty(); }},
        {"error", [](const Frame& f) { return f.flagged && Decodes(f.data); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        size_t from = emulator_.LogSize();
        emulator_.Command(std::string(c.fault) + " " + node + " 2");
        std::vector<uint32_t> hit;
        Frame f;
        for (int i = 0; i < 100 && (hit = emulator_.FaultedFrames(from, c.fault)).size() < 2; ++i)
            ASSERT_EQ(Next(&f), 0);
        ASSERT_EQ(hit.size(), 2u);
        std::map<uint32_t, Frame> frames = ReadThrough(hit[1] + 2);
        for (auto& [sequence, frame] : frames) {
            bool named = sequence == hit[0] || sequence == hit[1];
            EXPECT_EQ(c.spoilt(frame), named) << "frame " << sequence;
            if (!named) {
                EXPECT_TRUE(Decodes(frame.data) && !frame.flagged) << "frame " << sequence;
            }
        }
    }
}

TEST_F(EmulatedStream, AStallHoldsBackFramesForItsLengthAndTheStreamThenGoesOn) {
    Frame before, after;
    ASSERT_EQ(Next(&before), 0);
    emulator_.Command("stall " + pathA_.substr(5) + " 2");
    int64_t longest = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Next(&after), 0);
        longest = std::max(longest, after.timestampNs - before.timestampNs);
        before = after;
    }
    EXPECT_GE(longest, 1'900'000'000) << "the longest gap between frames";
    EXPECT_TRUE(Decodes(after.data));
}

TEST_F(EmulatedStream, PulledOutTheStreamEndsWithPollErrorAndNoDeviceAndPluggedInAgainItIsReopenedWhereverItIs) {
    Frame f;
    ASSERT_EQ(Next(&f), 0);
    const std::string node = pathA_.substr(5);
    emulator_.Command("unplug " + node);
    short events = 0;
    int error = 0;
    while ((error = Next(&f, &events)) == 0) {
    }  // frames already done may still come
    EXPECT_EQ(error, ENODEV);
    EXPECT_TRUE(events & POLLERR);
    EXPECT_TRUE(device_->lost());
    auto nodes = SystemV4l2DeviceOps()->ListNodes();
    EXPECT_EQ(std::count(nodes.begin(), nodes.end(), pathA_), 0);
    EXPECT_LT(open(pathA_.c_str(), O_RDWR), 0);
    EXPECT_FALSE(device_->Reopen());

    stream_.reset();
    emulator_.Command("replug " + node);
    ASSERT_TRUE(device_->Reopen());
    EXPECT_FALSE(device_->lost());
    V4l2PixFormat actual;
    ASSERT_TRUE(device_->SetFormat(V4L2_PIX_FMT_MJPEG, 640, 480, &actual));
    StartStream();
    ASSERT_EQ(Next(&f), 0);
    EXPECT_TRUE(Decodes(f.data));
}

}  // namespace
}  // namespace tarnelo
