// The V4L2 camera on the emulated UVC camera (run under scripts/emulate-camera.sh, one test a process, with
// the descriptions CMake gives): what the device enumerator lists, the media types and stream configuration
// over the driver's formats, streaming (pictures, times, buffers), controls, and a device that goes away
// while streaming. What the camera did to the device is read back as another client would (a descriptor of
// its own), from the process's mappings, and from the emulator's log.
#include <fcntl.h>
#include <libyuv.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qedit.h>

#include "devices/v4l2/v4l2_camera.h"
#include "devices/v4l2/v4l2_camera_list.h"
#include "devices/v4l2/v4l2_camera_pin.h"
#include "testing/fake_moniker.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"
#include "testing/scoped_environment.h"
#include "support/pattern_features.h"

namespace tarnelo {
namespace {

using testing::CountLive;
using testing::FrameSink;
using testing::FrameSinkOptions;
using testing::FriendlyName;
using testing::LiveCounts;
using testing::PatternFeatureFaults;
using testing::ScopedEnvironment;
using testing::WriteDibAsBitmap;

// Counts the frames a Sample Grabber passes on, with the length of the last.
class GrabbedFrames final : public ComObject<ISampleGrabberCB> {
public:
    // Does nothing: the test registers this object with SetCallback(…, 1), which selects BufferCB,
    // so this method is not the one the grabber calls.
    STDMETHOD(SampleCB)(double, IMediaSample*) override { return S_OK; }
    // Runs on the grabber's streaming thread; the count and length change under the mutex, and
    // every waiter in WaitFor is woken to test its predicate again.
    STDMETHOD(BufferCB)(double, BYTE*, long length) override {
        std::lock_guard lock(mutex_);
        ++count_;
        length_ = length;
        changed_.notify_all();
        return S_OK;
    }
    // True once at least n frames have been counted in all, including frames counted before the
    // call; false after 30 s without that many.
    bool WaitFor(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= n; });
    }
    // Locks because BufferCB may be writing the length from the streaming thread at the same
    // moment.
    long length() const {
        std::lock_guard lock(mutex_);
        return length_;
    }

private:
    // Mutable so that the const length() can still lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Both counters are read and written only while mutex_ is held.
    int count_ = 0;
    long length_ = 0;
};

// Intervals are REFERENCE_TIME in 100 ns units: 333333 is one thirtieth of a second (30 fps),
// 666666 is 15 fps and 1000000 is 10 fps.
MediaType VideoType(REFGUID subtype, LONG width, LONG height, REFERENCE_TIME interval) {
    return MediaType::Video(subtype, width, height, interval);
}

// Valid only for a type whose formattype is FORMAT_VideoInfo, which the capability test checks
// before reading it.
const VIDEOINFOHEADER& InfoOf(const AM_MEDIA_TYPE* type) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

// The emulated devices as the test sees them from outside the camera.
class Emulator {
public:
    // The node's format and rate, from a descriptor of the test's own.
    struct Format {
        // All zeros is what the caller gets when the node could not be opened or queried.
        uint32_t fourcc = 0, width = 0, height = 0;
        v4l2_fract interval{};
    };
    // Opens a descriptor of its own and closes it again, so the emulator logs a balanced open and
    // close that OpenFiles nets to nothing; both G_FMT and G_PARM must succeed, or the zeroed
    // Format is returned.
    static Format CurrentFormat(const char* path) {
        Format f;
        int fd = ::open(path, O_RDWR);
        if (fd < 0) return f;
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (::ioctl(fd, VIDIOC_G_FMT, &fmt) == 0 && ::ioctl(fd, VIDIOC_G_PARM, &parm) == 0)
            f = {fmt.fmt.pix.pixelformat, fmt.fmt.pix.width, fmt.fmt.pix.height, parm.parm.capture.timeperframe};
        ::close(fd);
        return f;
    }
    // The value starts as INT32_MIN, and that is what is returned when the node cannot be opened.
    static int32_t ControlValue(const char* path, uint32_t id) {
        int fd = ::open(path, O_RDWR);
        v4l2_control c{id, INT32_MIN};
        if (fd >= 0) {
            ::ioctl(fd, VIDIOC_G_CTRL, &c);
            ::close(fd);
        }
        return c.value;
    }
    // The buffers mapped in the process: each by the driver once, and again by whoever streams.
    static size_t MappedBuffers() {
        // Each line of the maps file is one mapping, so after a teardown that gave every buffer
        // back the count is 0.
        std::ifstream maps("/proc/self/maps");
        size_t n = 0;
        for (std::string line; std::getline(maps, line);) n += line.find("v4l2-emulator-buffer") != std::string::npos;
        return n;
    }
    // Files open on the node, and whether it streams, by the emulator's record.
    static int OpenFiles(int node) {
        // Replays the whole log: +1 for each exact "videoN open" line and -1 for each "videoN
        // close"; SetUp truncates the log, so the net covers only the current test.
        int open = 0;
        for (const std::string& line : LogLines()) {
            if (line == Node(node) + " open") ++open;
            if (line == Node(node) + " close") --open;
        }
        return open;
    }
    // The last STREAMON or STREAMOFF line wins; STREAMON is matched as a prefix because that line
    // may carry more after it, STREAMOFF must match exactly.
    static bool Streaming(int node) {
        bool on = false;
        for (const std::string& line : LogLines()) {
            if (line.rfind(Node(node) + " STREAMON", 0) == 0) on = true;
            if (line == Node(node) + " STREAMOFF") on = false;
        }
        return on;
    }
    // A fault command ("error", 0, "6"), taken once the emulator's log shows it.
    static bool Command(const std::string& verb, int node, const std::string& arg = "") {
        // The emulator follows its command file from its first use on.
        ::access(("/dev/" + Node(node)).c_str(), F_OK);
        // Appends "verb videoN arg"; the emulator acknowledges in its log with the node first, so
        // Command("error", 0, "6") writes "error video0 6" and then waits for a line starting
        // "video0 error 6".
        std::ofstream(std::getenv("V4L2_EMULATOR_CONTROL"), std::ios::app)
            << verb << " " << Node(node) << " " << arg << "\n";
        // With an empty arg the expected line has no trailing space, e.g. "video2 unplug".
        const std::string taken = Node(node) + " " + verb + (arg.empty() ? "" : " " + arg);
        return WaitFor([&] { return Count(taken) > 0; });
    }
    // True only once the command is acknowledged and the device node has disappeared from /dev,
    // each within its own 5 s wait.
    static bool Unplug(int node) {
        const std::string path = "/dev/" + Node(node);
        return Command("unplug", node) && WaitFor([&] { return ::access(path.c_str(), F_OK) != 0; });
    }
    // The lines of the emulator's log that begin so.
    static int Count(const std::string& start) {
        // Prefix match, so "video0 frame" also counts any longer line that begins with those
        // words.
        int n = 0;
        for (const std::string& line : LogLines()) n += line.rfind(start, 0) == 0;
        return n;
    }
    // Waits until more than `than` lines begin so.
    static bool WaitForMore(const std::string& start, int than) {
        // Callers take Count first and pass it in, so only lines logged after that moment can
        // satisfy the wait.
        return WaitFor([&] { return Count(start) > than; });
    }

private:
    // The log and the command file name nodes as "videoN", without the /dev prefix.
    static std::string Node(int node) { return "video" + std::to_string(node); }
    // Reads the whole log afresh on each call, so every query sees all lines written so far; the
    // log path comes from the environment that SetUp requires.
    static std::vector<std::string> LogLines() {
        std::ifstream log(std::getenv("V4L2_EMULATOR_LOG"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
    // Waits up to 5 s for the condition, looked at again each time the emulator writes to its log.
    template <class Condition>
    static bool WaitFor(Condition done) {
        // Without inotify the condition is tested once, with no waiting.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, std::getenv("V4L2_EMULATOR_LOG"), IN_MODIFY) < 0) {
            if (watch >= 0) ::close(watch);
            return done();
        }
        // The 5 s budget is shared by all wakes; each wake only re-tests the condition, it does
        // not extend the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool met = done();
        while (!met && std::chrono::steady_clock::now() < deadline) {
            pollfd written{watch, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The extra millisecond keeps a remainder of under 1 ms, which duration_cast truncates
            // to 0, from becoming a zero timeout that returns at once and spins.
            if (::poll(&written, 1, static_cast<int>(left.count()) + 1) > 0) {
                char events[4096];
                // Draining the events is what lets the next poll block until a new write; what was
                // read is not needed.
                [[maybe_unused]] ssize_t read = ::read(watch, events, sizeof events);
            }
            // Tested again after every wake and after a timeout, so a write that lands just at the
            // deadline is still seen.
            met = done();
        }
        ::close(watch);
        return met;
    }
};

// Whether a frame shows the test picture, judged by its features after conversion to RGB.
std::string PictureFaults(const std::vector<uint8_t>& frame, uint32_t fourcc, int width, int height) {
    // Four bytes a pixel: 640 x 480 needs 1,228,800 bytes.
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    // YUYV rows are width * 2 bytes; any other fourcc is decoded as MJPEG at the given size;
    // libyuv returns 0 on success.
    int converted =
        fourcc == V4L2_PIX_FMT_YUYV
            ? libyuv::YUY2ToARGB(frame.data(), width * 2, bgra.data(), width * 4, width, height)
            : libyuv::MJPGToARGB(frame.data(), frame.size(), bgra.data(), width * 4, width, height, width, height);
    if (converted != 0) return "not a picture";
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A negative height makes the DIB top-down, matching the row order libyuv wrote.
    header.biHeight = -height;
    header.biPlanes = 1;
    // 32 bits per pixel matches libyuv's ARGB, which lies in memory as B, G, R, A.
    header.biBitCount = 32;
    // One file per process; each call overwrites the previous frame's file.
    const std::string path = ::testing::TempDir() + "/v4l2_camera_frame_" + std::to_string(::getpid()) + ".bmp";
    if (!WriteDibAsBitmap(path, header, bgra.data(), bgra.size())) return "cannot write " + path;
    std::string faults = PatternFeatureFaults(path);
    // Empty on success, so a test's EXPECT_EQ(..., "") prints the faults otherwise.
    return faults == "ok\n" ? "" : faults;
}

class V4l2CameraTest : public ::testing::Test {
protected:
    // Both emulator variables must be set; emptying the log here is what lets OpenFiles, Streaming
    // and Count judge only this test.
    void SetUp() override {
        ASSERT_NE(std::getenv("V4L2_EMULATOR_LOG"), nullptr) << "run under scripts/emulate-camera.sh (see CMake)";
        ASSERT_NE(std::getenv("V4L2_EMULATOR_CONTROL"), nullptr);
        std::ofstream(std::getenv("V4L2_EMULATOR_LOG"), std::ios::trunc);  // this test's record only
    }
    // Nodes 0 and 2 are the capture nodes in the setups these tests run under; the live count is
    // compared with the one taken when the fixture was built.
    void TearDown() override {
        for (int node : {0, 2})
            EXPECT_EQ(Emulator::OpenFiles(node), 0) << "every descriptor of video" << node << " closed";
        EXPECT_EQ(Emulator::MappedBuffers(), 0u) << "every buffer unmapped and given back";
        EXPECT_EQ(CountLive(), before_) << "every object and block is released";
    }

    // The camera filter on a node, its capture pin and stream configuration, and a sink that keeps every frame.
    struct Rig {
        // Holds the reference that keeps the camera alive; camera below points into the same
        // object.
        ComPtr<IBaseFilter> filter;
        // Not owned: valid only while filter holds the object.
        V4l2Camera* camera = nullptr;
        ComPtr<IAMStreamConfig> config;
        ComPtr<FrameSink> sink;

        // No media type is given, so the camera's pin proposes its own types to the sink.
        HRESULT Connect() { return static_cast<IPin*>(camera->pin())->Connect(sink->input(), nullptr); }
        // Stops upstream first, as a graph does, and disconnects.
        void Teardown() {
            filter->Stop();
            sink->Stop();
            // Each side of a DirectShow connection is broken separately, so both pins are
            // disconnected.
            sink->input()->Disconnect();
            static_cast<IPin*>(camera->pin())->Disconnect();
        }
    };
    // A failed create is recorded as a test failure but Open still returns the Rig.
    Rig Open(const std::string& path = "/dev/video0") {
        Rig rig;
        EXPECT_EQ(CreateV4l2Camera(devices_, path, IID_IBaseFilter, rig.filter.put_void()), S_OK);
        rig.camera = static_cast<V4l2Camera*>(rig.filter.get());
        // The stream configuration is asked of the capture pin, not of the filter.
        rig.config = ComPtr<IPin>(rig.camera->pin()).as<IAMStreamConfig>();
        // The sink accepts video and keeps every frame it receives, which the frame checks later
        // read back.
        rig.sink = MakeComObject<FrameSink>(
            FrameSinkOptions{.majortype = MEDIATYPE_Video, .keep = FrameSinkOptions::kKeepAll});
        return rig;
    }
    // The sink runs first so it can take the first sample; the camera is not run if the sink
    // failed.
    HRESULT Run(Rig& rig) {
        HRESULT hr = rig.sink->Run(0);
        return FAILED(hr) ? hr : rig.filter->Run(0);
    }

    // Taken when the fixture is built, before SetUp and before any camera, so TearDown sees every
    // object the test left alive.
    LiveCounts before_ = CountLive();
    // The same device operations are handed to every camera the tests create.
    std::shared_ptr<V4l2DeviceOps> devices_ = SystemV4l2DeviceOps();
};

// Under emulate-camera.sh v4l2-camera.txt v4l2-camera.txt --name "Other Cam": video1 and video3 are the
// cameras' metadata nodes.
TEST_F(V4l2CameraTest, EnumeratorListsCaptureNodesByCardNameAndBindsTheirFilter) {
    // Unsets the virtual camera variable so that only the emulated nodes are listed.
    ScopedEnvironment noVirtualCamera("TARNELO_VIRTUAL_CAMERA", nullptr);
    ScopedV4l2DeviceOps standIn(devices_);

    ComPtr<ICreateDevEnum> enumerator;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               enumerator.put_void()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0), S_OK);
    std::vector<ComPtr<IMoniker>> found;
    std::vector<std::u16string> names;
    ComPtr<IMoniker> moniker;
    // The loop ends at the first result other than S_OK, which is what the enumerator returns when
    // it runs out.
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        names.push_back(FriendlyName(moniker.get()));
        found.push_back(moniker);
    }
    // The card names become the friendly names in node order; "Other Cam" is the name given on the
    // command line.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"KRV-M482CAM", u"Other Cam"}));
    // Listing opens nodes to read them, but each must be closed again by the time the list is
    // done.
    EXPECT_EQ(Emulator::OpenFiles(0) + Emulator::OpenFiles(1) + Emulator::OpenFiles(2) + Emulator::OpenFiles(3), 0)
        << "listing leaves no node open";

    ASSERT_EQ(found.size(), 2u);
    ComPtr<IBaseFilter> filter;
    // The second moniker is the second camera, whose capture node is video2.
    ASSERT_EQ(found[1]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), S_OK);
    EXPECT_EQ(static_cast<V4l2Camera*>(filter.get())->devicePath(), "/dev/video2");
    LPWSTR vendor = nullptr;
    ASSERT_EQ(filter->QueryVendorInfo(&vendor), S_OK);
    EXPECT_EQ(std::u16string(vendor), u"Other Cam");
    CoTaskMemFree(vendor);
    // The filter goes out of scope when the test returns, before TearDown, which then expects
    // video2 closed.
    EXPECT_EQ(Emulator::OpenFiles(2), 1) << "a bound camera holds its node open";
}

// Under emulate-camera.sh v4l2-camera-grey.txt v4l2-camera.txt: video0 offers GREY only, video2 is unplugged.
TEST_F(V4l2CameraTest, BindFailsWithoutLeavingTheNodeOpen) {
    // Unplugged first, so creating a camera on video2 fails at the open.
    ASSERT_TRUE(Emulator::Unplug(2));
    ::testing::internal::CaptureStderr();
    ComPtr<IBaseFilter> filter;
    // A node whose only format is GREY yields no media types, and creation fails with
    // VFW_E_NO_TYPES.
    EXPECT_EQ(CreateV4l2Camera(devices_, "/dev/video0", IID_IBaseFilter, filter.put_void()), VFW_E_NO_TYPES);
    EXPECT_TRUE(FAILED(CreateV4l2Camera(devices_, "/dev/video2", IID_IBaseFilter, filter.put_void())));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("/dev/video0 offers none of YUYV, MJPEG, NV12 and H.264"), std::string::npos) << log;
    EXPECT_NE(log.find("open /dev/video2"), std::string::npos) << log;
    // Neither failed create leaves an object behind in filter.
    EXPECT_EQ(filter, nullptr);
}

TEST_F(V4l2CameraTest, CapabilitiesAreTheStreamedFormatsAtTheDriversSizesAndRates) {
    Rig rig = Open();
    // fastest is the shortest frame interval the driver lists for that size, slowest the longest.
    struct Row {
        GUID subtype;
        LONG width, height;
        REFERENCE_TIME fastest, slowest;
    };
    // GREY is listed by the driver but not streamed.
    const Row expected[] = {
        {MEDIASUBTYPE_YUY2, 640, 480, 333333, 666666},
        {MEDIASUBTYPE_YUY2, 1280, 720, 1000000, 1000000},
        {MEDIASUBTYPE_MJPG, 640, 480, 333333, 333333},
        {MEDIASUBTYPE_MJPG, 1280, 720, 333333, 333333},
    };
    int count = 0, size = 0;
    ASSERT_EQ(rig.config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Four, not five: GREY is not among the streamed formats.
    ASSERT_EQ(count, 4);
    ASSERT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(rig.config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        EXPECT_EQ(type->majortype, MEDIATYPE_Video);
        EXPECT_EQ(type->subtype, expected[i].subtype);
        EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
        EXPECT_EQ(InfoOf(type).bmiHeader.biWidth, expected[i].width);
        EXPECT_EQ(InfoOf(type).bmiHeader.biHeight, expected[i].height);
        // Each capability's own type carries the fastest rate of its size.
        EXPECT_EQ(InfoOf(type).AvgTimePerFrame, expected[i].fastest);
        EXPECT_EQ(caps.MinFrameInterval, expected[i].fastest);
        EXPECT_EQ(caps.MaxFrameInterval, expected[i].slowest);
        // Each capability covers a single size, so its largest output is that size.
        EXPECT_EQ(caps.MaxOutputSize.cx, expected[i].width);
        DeleteMediaType(type);
    }
    AM_MEDIA_TYPE* type = nullptr;
    // Index 4 equals the count, one past the last capability, and gives S_FALSE.
    EXPECT_EQ(rig.config->GetStreamCaps(4, &type, reinterpret_cast<BYTE*>(&size)), S_FALSE);

    // The current format is the device's own at start.
    ASSERT_EQ(rig.config->GetFormat(&type), S_OK);
    // YUY2 at 640 x 480 and 30 fps, as the driver held it before the camera set anything.
    EXPECT_EQ(MediaType(*type), VideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333));
    DeleteMediaType(type);
}

TEST_F(V4l2CameraTest, SetFormatWhileStoppedGoesToTheDriverWhichSettlesTheRate) {
    // result is what SetFormat returns; fourcc, deviceWidth and deviceInterval are what the driver
    // then holds, and reported is the AvgTimePerFrame that GetFormat gives back.
    struct Case {
        const char* name;
        GUID subtype;
        LONG width, height;
        REFERENCE_TIME asked;
        HRESULT result;
        uint32_t fourcc, deviceWidth;
        v4l2_fract deviceInterval;
        REFERENCE_TIME reported;
    };
    // 400000 (25 fps) lies between 333333 and 666666; it is 66667 from the first and 266666 from
    // the second, so the driver settles on 1/30. Refused formats leave the driver at YUYV, 640,
    // 1/30.
    const Case cases[] = {
        {"offered rate", MEDIASUBTYPE_YUY2, 640, 480, 666666, S_OK, V4L2_PIX_FMT_YUYV, 640, {1, 15}, 666666},
        {"rate between two: the nearest",
         MEDIASUBTYPE_YUY2,
         640,
         480,
         400000,
         S_OK,
         V4L2_PIX_FMT_YUYV,
         640,
         {1, 30},
         333333},
        {"no rate keeps the current", MEDIASUBTYPE_MJPG, 1280, 720, 0, S_OK, V4L2_PIX_FMT_MJPEG, 1280, {1, 30}, 333333},
        {"size not offered",
         MEDIASUBTYPE_YUY2,
         800,
         600,
         333333,
         VFW_E_INVALIDMEDIATYPE,
         V4L2_PIX_FMT_YUYV,
         640,
         {1, 30},
         333333},
        {"format not streamed",
         MEDIASUBTYPE_RGB24,
         640,
         480,
         333333,
         VFW_E_INVALIDMEDIATYPE,
         V4L2_PIX_FMT_YUYV,
         640,
         {1, 30},
         333333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Rig for each case, released at the end of the iteration, so each case opens the
        // node anew.
        Rig rig = Open();
        MediaType asked = VideoType(c.subtype, c.width, c.height, c.asked);
        EXPECT_EQ(rig.config->SetFormat(asked.ptr()), c.result);
        // Read from the test's own descriptor, so the check sees what the driver holds, not what
        // the camera remembers.
        Emulator::Format now = Emulator::CurrentFormat("/dev/video0");
        EXPECT_EQ(now.fourcc, c.fourcc);
        EXPECT_EQ(now.width, c.deviceWidth);
        // Only denominators are compared; every numerator here is 1.
        EXPECT_EQ(now.interval.denominator, c.deviceInterval.denominator);
        AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(rig.config->GetFormat(&type), S_OK);
        EXPECT_EQ(InfoOf(type).AvgTimePerFrame, c.reported);
        DeleteMediaType(type);
        // Back to the start for the next case.
        MediaType start = VideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333);
        // The driver's format outlives the Rig, and the refused cases expect the driver at its
        // start values, so each case resets it; the result is not checked.
        rig.config->SetFormat(start.ptr());
    }
}

TEST_F(V4l2CameraTest, StreamsTheDevicesFramesPackedAndTimedByTheirTimestamps) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(Run(rig), S_OK);
    // Running the camera must have issued STREAMON on video0.
    EXPECT_TRUE(Emulator::Streaming(0));
    EXPECT_EQ(Emulator::MappedBuffers(), 2 * V4l2Camera::kBufferCount) << "the camera maps each buffer";

    // At least three frames before the pause, so there are gaps between frames to check.
    ASSERT_TRUE(rig.sink->WaitFor(3));
    // Paused and run again: the buffers go back to the driver and streaming resumes.
    ASSERT_EQ(rig.filter->Pause(), S_OK);
    // Pausing must issue STREAMOFF, which gives every buffer back to the driver.
    EXPECT_FALSE(Emulator::Streaming(0));
    // The index of the first frame after the pause, which must carry the discontinuity flag.
    const size_t beforePause = rig.sink->frames().size();
    ASSERT_EQ(rig.filter->Run(0), S_OK);
    ASSERT_TRUE(rig.sink->WaitFor(beforePause + 1));

    std::vector<FrameSink::Frame> frames = rig.sink->frames();
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        // YUYV at 640 x 480 is 614,400 bytes when rows are packed without padding.
        ASSERT_EQ(frames[k].data.size(), 640u * 480 * 2) << "packed rows";
        EXPECT_EQ(PictureFaults(frames[k].data, V4L2_PIX_FMT_YUYV, 640, 480), "");
        // Each sample lasts exactly one frame period at 30 fps.
        EXPECT_EQ(frames[k].stop - frames[k].start, 333333);
        EXPECT_EQ(frames[k].discontinuity, k == 0 || k == beforePause)
            << "the first frame, and the first after a pause";
        // Timed by the driver's timestamps: a frame period apart (or a multiple, where one was lost).
        if (k > 0 && k != beforePause) {
            // At least 80% of a period apart: 333333 * 8 / 10 = 266666, which allows jitter and
            // any multiple where a frame was lost.
            EXPECT_GE(frames[k].start - frames[k - 1].start, 333333 * 8 / 10);
        }
    }

    // After teardown the node is still open once, held by the filter; assigning an empty Rig
    // releases the filter and closes it.
    rig.Teardown();
    EXPECT_FALSE(Emulator::Streaming(0));
    EXPECT_EQ(Emulator::MappedBuffers(), 0u) << "the buffers are unmapped and go back to the driver";
    EXPECT_EQ(Emulator::OpenFiles(0), 1);
    rig = Rig{};
    EXPECT_EQ(Emulator::OpenFiles(0), 0);
}

TEST_F(V4l2CameraTest, BehindTheCameraTheNewestFrameComesNextAndAShortDelayLosesNone) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(Run(rig), S_OK);
    ASSERT_TRUE(rig.sink->WaitFor(3));
    // One frame at 30 fps in 100 ns units.
    constexpr REFERENCE_TIME kPeriod = 333333;
    // Downstream holds one frame until `released` says; returns the times of that frame and the one after it.
    auto heldUntil = [&](auto released) {
        // The sink blocks inside its render call; the frame held there is not yet in frames(), so
        // its index is the current size.
        rig.sink->HoldRender(true);
        EXPECT_TRUE(rig.sink->WaitUntilInsideRender());
        const size_t held = rig.sink->frames().size();
        EXPECT_TRUE(released());
        rig.sink->HoldRender(false);
        // Two more frames after release: the held one and the one delivered after it.
        EXPECT_TRUE(rig.sink->WaitFor(held + 2));
        std::vector<FrameSink::Frame> frames = rig.sink->frames();
        return std::pair{frames[held].start, frames[held + 1].start};
    };
    // In periods, from timestamps in microseconds.
    auto periodsApart = [](REFERENCE_TIME a, REFERENCE_TIME b) { return std::lround((b - a) / double(kPeriod)); };
    // Let go as soon as it is inside: far less than a period late.
    auto [shortHeld, afterShort] = heldUntil([] { return true; });
    EXPECT_EQ(periodsApart(shortHeld, afterShort), 1) << "less than a period late: the next frame, none lost";
    // Held until the driver loses a frame for want of a buffer: its other buffers hold the next three frames by
    // then, the oldest of them more than two periods old.
    const int lost = Emulator::Count("video0 no buffer");
    auto [longHeld, afterLong] = heldUntil([&] { return Emulator::WaitForMore("video0 no buffer", lost); });
    // The frames that waited in the other buffers are passed over, so the next delivered frame is
    // kBufferCount - 1 periods after the held one.
    EXPECT_EQ(periodsApart(longHeld, afterLong), static_cast<long>(V4l2Camera::kBufferCount) - 1)
        << "the frames that waited give way to the newest";

    rig.Teardown();
}

TEST_F(V4l2CameraTest, SpoiledFramesAreDroppedAndTheirBuffersReused) {
    // More than there are buffers: a buffer not queued again would stall the stream.
    const int spoiled = static_cast<int>(V4l2Camera::kBufferCount) + 2;
    // The same check for each kind of fault, with a fresh Rig on each pass.
    for (const char* how : {"error", "short", "empty"}) {
        SCOPED_TRACE(how);
        Rig rig = Open();
        ASSERT_EQ(rig.Connect(), S_OK);
        // SetUp truncates the log only once per test, so the count is taken per pass and only the
        // difference is checked at the end.
        const int before = Emulator::Count("video0 frame");
        // Issued before Run, so the spoiled frames are the first ones the stream produces.
        ASSERT_TRUE(Emulator::Command(how, 0, std::to_string(spoiled)));
        ASSERT_EQ(Run(rig), S_OK);
        // Two good frames arriving after all the spoiled ones show that their buffers were queued
        // again.
        ASSERT_TRUE(rig.sink->WaitFor(2));
        long dropped = 0;
        ComPtr<IAMDroppedFrames> counts;
        ASSERT_EQ(rig.filter->QueryInterface(IID_IAMDroppedFrames, counts.put_void()), S_OK);
        ASSERT_EQ(counts->GetNumDropped(&dropped), S_OK);
        // At least the spoiled count, since ordinary losses may add to the dropped frames.
        EXPECT_GE(dropped, spoiled) << "each spoiled frame is counted as dropped, none passed on";
        // Torn down before the frames are read, so none arrive during the check.
        rig.Teardown();
        std::vector<FrameSink::Frame> frames = rig.sink->frames();
        for (const FrameSink::Frame& f : frames) {
            ASSERT_EQ(f.data.size(), 640u * 480 * 2);
            EXPECT_EQ(PictureFaults(f.data, V4L2_PIX_FMT_YUYV, 640, 480), "");
        }
        EXPECT_EQ(Emulator::Count("video0 frame") - before, spoiled) << "the stream went on past them all";
    }
}

// The sink is connected before SetFormat, so the new type can only reach it by reconnection.
TEST_F(V4l2CameraTest, NewFormatReconnectsAndIsWhatStreams) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    // An interval of 0 keeps the current rate while changing format and size.
    MediaType mjpeg = VideoType(MEDIASUBTYPE_MJPG, 1280, 720, 0);
    ASSERT_EQ(rig.config->SetFormat(mjpeg.ptr()), S_OK);
    EXPECT_EQ(rig.sink->input()->mediaType().get().subtype, MEDIASUBTYPE_MJPG);
    ASSERT_EQ(Run(rig), S_OK);
    // The driver holds MJPEG at 1280 x 720 once streaming starts.
    Emulator::Format now = Emulator::CurrentFormat("/dev/video0");
    EXPECT_EQ(now.fourcc, V4L2_PIX_FMT_MJPEG);
    EXPECT_EQ(now.width, 1280u);
    ASSERT_TRUE(rig.sink->WaitFor(2));
    std::vector<FrameSink::Frame> frames = rig.sink->frames();
    // The first two frames must decode as MJPEG at the new size.
    for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(PictureFaults(frames[k].data, V4L2_PIX_FMT_MJPEG, 1280, 720), "") << k;
    rig.Teardown();
}

// UVC drivers refuse a new rate while streaming (EBUSY), as they refuse a new format.
TEST_F(V4l2CameraTest, WhileStreamingNeitherFormatNorRateChanges) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(Run(rig), S_OK);
    MediaType larger = VideoType(MEDIASUBTYPE_YUY2, 1280, 720, 1000000);
    // Refused while running, and the driver stays at 640 wide.
    EXPECT_EQ(rig.config->SetFormat(larger.ptr()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(Emulator::CurrentFormat("/dev/video0").width, 640u);

    ::testing::internal::CaptureStderr();
    MediaType slower = VideoType(MEDIASUBTYPE_YUY2, 640, 480, 666666);
    // Same size and format, only a new rate: still refused, and the driver's EBUSY is logged.
    EXPECT_EQ(rig.config->SetFormat(slower.ptr()), VFW_E_NOT_STOPPED);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("VIDIOC_S_PARM on /dev/video0: Device or resource busy"), std::string::npos) << log;
    // Neither the driver's rate nor the camera's reported rate moves off 30 fps.
    EXPECT_EQ(Emulator::CurrentFormat("/dev/video0").interval.denominator, 30u);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(rig.config->GetFormat(&type), S_OK);
    EXPECT_EQ(InfoOf(type).AvgTimePerFrame, 333333);
    DeleteMediaType(type);

    // Stopped, the new rate is taken, and later frames carry it.
    rig.filter->Stop();
    rig.sink->Stop();
    EXPECT_EQ(rig.config->SetFormat(slower.ptr()), S_OK);
    EXPECT_EQ(Emulator::CurrentFormat("/dev/video0").interval.denominator, 15u);
    // The index of the first frame streamed at the new rate.
    const size_t earlier = rig.sink->frames().size();
    ASSERT_EQ(Run(rig), S_OK);
    ASSERT_TRUE(rig.sink->WaitFor(earlier + 1));
    FrameSink::Frame f = rig.sink->frames()[earlier];
    // 666666 is one period at 15 fps.
    EXPECT_EQ(f.stop - f.start, 666666);
    rig.Teardown();
}

TEST_F(V4l2CameraTest, DeviceGoneWhileStreamingEndsTheStreamLoggedOnceAndTellsTheGraph) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
              S_OK);
    // Only the camera joins the graph, so the graph's event queue is where its stream error can be
    // read.
    ASSERT_EQ(graph->AddFilter(rig.filter.get(), u"Camera"), S_OK);
    ASSERT_EQ(Run(rig), S_OK);
    ASSERT_TRUE(rig.sink->WaitFor(1));

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Emulator::Unplug(0));
    // The sink receives end of stream once the device is gone.
    EXPECT_TRUE(rig.sink->WaitForEnd()) << "downstream hears the end of the stream";
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A timeout of 0: the event must already be queued by the time the sink heard the end.
    ASSERT_EQ(graph.as<IMediaEventEx>()->GetEvent(&code, &p1, &p2, 0), S_OK) << "the program hears why";
    EXPECT_EQ(code, EC_STREAM_ERROR_STOPPED);
    // The first event parameter carries the cause as an HRESULT.
    EXPECT_EQ(p1, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    rig.Teardown();
    graph.reset();
    // Teardown, the graph's release and the Rig's release all come before stderr is read, so
    // anything logged while releasing is counted too.
    rig = Rig{};
    std::string log = ::testing::internal::GetCapturedStderr();
    // DQBUF learns it, or QBUF when the unplug comes while the first frame is still downstream.
    EXPECT_NE(log.find(" on /dev/video0: No such device"), std::string::npos) << log;
    // Every occurrence is counted; the loss of the device must be reported exactly once.
    size_t lines = 0;
    for (size_t at = log.find("No such device"); at != std::string::npos; at = log.find("No such device", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(V4l2CameraTest, VideoProcAmpReachesTheDriversControls) {
    Rig rig = Open();
    ComPtr<IAMVideoProcAmp> amp = rig.filter.as<IAMVideoProcAmp>();
    ASSERT_TRUE(amp);
    LONG min, max, step, def, caps, value, flags;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    // Brightness from -64 to 64 in steps of 1, default 0, manual only.
    EXPECT_EQ(std::vector<LONG>({min, max, step, def, caps}),
              std::vector<LONG>({-64, 64, 1, 0, VideoProcAmp_Flags_Manual}));
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 20, VideoProcAmp_Flags_Manual), S_OK);
    // Read back through the test's own descriptor, so the value really reached the driver.
    EXPECT_EQ(Emulator::ControlValue("/dev/video0", V4L2_CID_BRIGHTNESS), 20);
    // 65 is one past the maximum and is refused; the value read below is still 20.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual), E_INVALIDARG);
    // Refused because the brightness capabilities lack the automatic flag.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Auto), E_INVALIDARG) << "no automatic mode";
    ASSERT_EQ(amp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);

    // White balance: a temperature with an automatic mode that a manual value turns off.
    ASSERT_EQ(amp->GetRange(VideoProcAmp_WhiteBalance, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(caps, VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto);
    ASSERT_EQ(amp->Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
    // A manual temperature both sets the value and turns automatic white balance off in the
    // driver.
    EXPECT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(Emulator::ControlValue("/dev/video0", V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(Emulator::ControlValue("/dev/video0", V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    // With the automatic flag the value is not applied; the driver's automatic control goes back
    // to 1.
    EXPECT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 0, VideoProcAmp_Flags_Auto), S_OK);
    EXPECT_EQ(Emulator::ControlValue("/dev/video0", V4L2_CID_AUTO_WHITE_BALANCE), 1);

    // A control the driver does not have.
    EXPECT_EQ(amp->GetRange(VideoProcAmp_Gamma, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(amp->Set(VideoProcAmp_Gamma, 100, VideoProcAmp_Flags_Manual), E_PROP_ID_UNSUPPORTED);
}

TEST_F(V4l2CameraTest, TheViewersGrabberGraphBuildsAndRunsOnTheCamera) {
    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(CreateV4l2Camera(devices_, "/dev/video0", IID_IBaseFilter, camera.put_void()), S_OK);
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> grabberFilter;
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, context, IID_IGraphBuilder, graph.put_void()), S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, context, IID_ICaptureGraphBuilder2, builder.put_void()),
        S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, context, IID_IBaseFilter, grabberFilter.put_void()), S_OK);
    ComPtr<ISampleGrabber> grabber = grabberFilter.as<ISampleGrabber>();
    // Only major type, subtype and format type are given, so the grabber accepts RGB24 at any
    // size.
    AM_MEDIA_TYPE rgb{};
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    rgb.formattype = FORMAT_VideoInfo;
    grabber->SetMediaType(&rgb);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.get(), u"Device Filter"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.get(), u"Sample Grabber"), S_OK);

    // The grabber sits between the camera's capture output and a default renderer; the camera
    // streams no RGB24, so the RGB24 connection below shows the graph placed a conversion in
    // between.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera.get(), nullptr, grabberFilter.get()), S_OK);
    // The result is not checked, so this step does not fail the test whatever the graph does with
    // the preview request.
    builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, camera.get(), nullptr, nullptr);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
    // 640 wide, the driver's start size.
    EXPECT_EQ(InfoOf(&connected).bmiHeader.biWidth, 640);
    FreeMediaType(connected);
    ComPtr<IAMStreamConfig> config;
    // The capture pin's stream configuration can be found through the builder, as a viewer would
    // look it up.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), IID_IAMStreamConfig,
                                     config.put_void()),
              S_OK);

    ComPtr<GrabbedFrames> frames = MakeComObject<GrabbedFrames>();
    // Mode 1 makes the grabber call BufferCB with each frame's bytes.
    grabber->SetCallback(frames.get(), 1);
    ComPtr<IMediaControl> control = graph.as<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(frames->WaitFor(3));
    // 640 x 480 x 3 = 921,600 bytes; a row is 1920 bytes, already a multiple of 4, so no padding
    // is added.
    EXPECT_EQ(frames->length(), 640 * 480 * 3);
    control->Stop();
    // Cleared after stopping, so no callback reaches the object once the test lets go of it.
    grabber->SetCallback(nullptr, 1);
    // Stopping the graph must end streaming on the node and give back every mapping.
    EXPECT_FALSE(Emulator::Streaming(0));
    EXPECT_EQ(Emulator::MappedBuffers(), 0u);
}

}  // namespace
}  // namespace tarnelo
