// The V4L2 camera over a stand-in device: what the device enumerator lists, the media types and stream
// configuration over the driver's formats, streaming (bytes, times, buffers), controls, and a device that
// goes away while streaming.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qedit.h>

#include "devices/v4l2/v4l2_camera.h"
#include "devices/v4l2/v4l2_camera_list.h"
#include "devices/v4l2/v4l2_camera_pin.h"
#include "dshow/base/sink_filter.h"
#include "testing/fake_moniker.h"
#include "testing/live_objects.h"
#include "testing/scoped_environment.h"
#include "testing/v4l2_fake_devices.h"

namespace tarnelo {
namespace {

using testing::CountLive;
using testing::FriendlyName;
using testing::LiveCounts;
using testing::ScopedEnvironment;
using testing::V4l2FakeDevices;

// The class id passed to SinkFilter for the catcher.
constexpr GUID CLSID_FrameCatcher = {0x7e57f0a1, 0, 0, {4, 12, 2, 0, 0, 0, 0, 1}};

// Keeps a copy of every frame with its times, and whether the stream ended.
class FrameCatcher final : public SinkFilter {
public:
    // One delivered sample: a copy of its bytes, its start and stop times (left at -1 if GetTime
    // sets none), and whether it was marked as a discontinuity.
    struct Frame {
        std::vector<uint8_t> data;
        REFERENCE_TIME start = -1, stop = -1;
        bool discontinuity = false;
    };

    FrameCatcher() : SinkFilter(CLSID_FrameCatcher) {}

    // Any video type is accepted, so the subtype and format that connect are the camera's own
    // offer.
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Copies GetActualDataLength bytes rather than the whole buffer, so data compares equal to the
    // device's payload; only the append runs under the lock.
    HRESULT Render(IMediaSample* sample) override {
        Frame f;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        f.data.assign(p, p + sample->GetActualDataLength());
        sample->GetTime(&f.start, &f.stop);
        f.discontinuity = sample->IsDiscontinuity() == S_OK;
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(f));
        // Wakes WaitForFrames, which rechecks the count.
        changed_.notify_all();
        return S_OK;
    }
    // Sets ended_ under the lock and wakes WaitForEnd.
    HRESULT EndOfStream() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
        return S_OK;
    }

    // False when it does not happen within a generous bound (a hung stream).
    bool WaitForFrames(size_t n) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before waiting and on every wake, so frames that arrived before
        // the call count and spurious wakeups are ignored.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return frames_.size() >= n; });
    }
    bool WaitForEnd() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_; });
    }
    // Returns a copy taken under the lock, so a caller can read it while Render keeps appending.
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    // mutable so the const accessor frames() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    bool ended_ = false;
};

// Counts the frames a Sample Grabber passes on, with the length of the last.
class GrabbedFrames final : public ComObject<ISampleGrabberCB> {
public:
    // SampleCB does nothing; the grabber is set up below with SetCallback(..., 1), which selects
    // BufferCB.
    STDMETHOD(SampleCB)(double, IMediaSample*) override { return S_OK; }
    STDMETHOD(BufferCB)(double, BYTE*, long length) override {
        std::lock_guard lock(mutex_);
        ++count_;
        length_ = length;
        changed_.notify_all();
        return S_OK;
    }
    // Same wait pattern as FrameCatcher: false after 30 seconds without n buffers.
    bool WaitFor(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= n; });
    }
    long length() const {
        std::lock_guard lock(mutex_);
        return length_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    long length_ = 0;
};

MediaType VideoType(REFGUID subtype, LONG width, LONG height, REFERENCE_TIME interval) {
    return MediaType::Video(subtype, width, height, interval);
}

// Valid only for a type whose format block is a VIDEOINFOHEADER; every caller here uses it on
// FORMAT_VideoInfo types.
const VIDEOINFOHEADER& InfoOf(const AM_MEDIA_TYPE* type) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

class V4l2CameraTest : public ::testing::Test {
protected:
    // Every test starts with the default camera at /dev/video0, the path Open uses by default.
    void SetUp() override { devices_->AddNode(V4l2FakeDevices::Camera()); }
    // Runs after the test body's locals are gone, so a Rig or graph that still held a node, a
    // mapping or an object would fail these checks.
    void TearDown() override {
        EXPECT_EQ(devices_->OpenDescriptors(), 0) << "every descriptor is closed";
        EXPECT_EQ(devices_->Mappings(), 0u) << "every buffer is unmapped";
        EXPECT_EQ(CountLive(), before_) << "every object and block is released";
    }

    // The camera filter on a node, its capture pin and stream configuration, and a catcher to stream to.
    struct Rig {
        ComPtr<IBaseFilter> filter;
        // Borrowed from filter and valid only while filter holds the object.
        V4l2Camera* camera = nullptr;
        ComPtr<IAMStreamConfig> config;
        ComPtr<FrameCatcher> catcher;

        HRESULT Connect() {
            // A null media type lets the two pins negotiate from the camera's offered types.
            return static_cast<IPin*>(camera->pin())->Connect(catcher->input(), nullptr);
        }
        // Stops upstream first, as a graph does, and disconnects.
        void Teardown() {
            // Upstream stops first so no new frame is delivered to a catcher that has already
            // stopped; both pins are then disconnected.
            filter->Stop();
            catcher->Stop();
            catcher->input()->Disconnect();
            static_cast<IPin*>(camera->pin())->Disconnect();
        }
    };
    // Creating the filter opens the node; the descriptor stays open until rig.filter is released.
    Rig Open(const std::string& path = "/dev/video0") {
        Rig rig;
        EXPECT_EQ(CreateV4l2Camera(devices_, path, IID_IBaseFilter, rig.filter.put_void()), S_OK);
        rig.camera = static_cast<V4l2Camera*>(rig.filter.get());
        rig.config = ComPtr<IPin>(rig.camera->pin()).as<IAMStreamConfig>();
        rig.catcher = MakeComObject<FrameCatcher>();
        return rig;
    }
    HRESULT Run(Rig& rig) {
        HRESULT hr = rig.catcher->Run(0);
        // The catcher runs first so it is ready before the camera delivers; if it fails the camera
        // is never started.
        return FAILED(hr) ? hr : rig.filter->Run(0);
    }

    // Declared before devices_, so the live count is taken before the device set is made.
    LiveCounts before_ = CountLive();
    std::shared_ptr<V4l2FakeDevices> devices_ = std::make_shared<V4l2FakeDevices>();
};

TEST_F(V4l2CameraTest, EnumeratorListsCaptureNodesByCardNameAndBindsTheirFilter) {
    V4l2FakeDevices::Node metadata = V4l2FakeDevices::Camera("/dev/video1");
    // The metadata node lacks video capture, so it must not appear; the expected names leave it
    // out.
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;  // the same camera's metadata node
    devices_->AddNode(metadata);
    devices_->AddNode(V4l2FakeDevices::Camera("/dev/video2", "Other Cam"));
    // Unset so no virtual camera joins the list ahead of or among the V4L2 devices.
    ScopedEnvironment noVirtualCamera("TARNELO_VIRTUAL_CAMERA", nullptr);
    // For this scope the system enumerator reaches devices through devices_.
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
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        names.push_back(FriendlyName(moniker.get()));
        // Keeping each moniker lets the test bind one after the enumerator is done.
        found.push_back(moniker);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"KRV-M482CAM", u"Other Cam"}));
    EXPECT_EQ(devices_->OpenDescriptors(), 0) << "listing leaves no node open";

    ASSERT_EQ(found.size(), 2u);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(found[1]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.put_void()), S_OK);
    EXPECT_EQ(static_cast<V4l2Camera*>(filter.get())->devicePath(), "/dev/video2");
    LPWSTR vendor = nullptr;
    ASSERT_EQ(filter->QueryVendorInfo(&vendor), S_OK);
    EXPECT_EQ(std::u16string(vendor), u"Other Cam");
    CoTaskMemFree(vendor);
    // Listing opened nothing, but the bound filter holds exactly its own node.
    EXPECT_EQ(devices_->OpenDescriptors(), 1) << "a bound camera holds its node open";
}

TEST_F(V4l2CameraTest, BindFailsWithoutLeavingTheNodeOpen) {
    V4l2FakeDevices::Node greyOnly = V4l2FakeDevices::Camera("/dev/video1");
    // A node whose only mode is GREY, which the camera does not stream.
    greyOnly.modes = {{V4L2_PIX_FMT_GREY, 1280, 720, {{1, 30}}}};
    devices_->AddNode(greyOnly);
    devices_->AddNode(V4l2FakeDevices::Camera("/dev/video2"));
    // Unplugged before binding, so opening /dev/video2 fails.
    devices_->Unplug("/dev/video2");
    ::testing::internal::CaptureStderr();
    ComPtr<IBaseFilter> filter;
    // No streamable format gives VFW_E_NO_TYPES, and the errors are logged with the node's path.
    EXPECT_EQ(CreateV4l2Camera(devices_, "/dev/video1", IID_IBaseFilter, filter.put_void()), VFW_E_NO_TYPES);
    EXPECT_TRUE(FAILED(CreateV4l2Camera(devices_, "/dev/video2", IID_IBaseFilter, filter.put_void())));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("/dev/video1 offers none of YUYV, MJPEG, NV12 and H.264"), std::string::npos) << log;
    EXPECT_NE(log.find("open /dev/video2"), std::string::npos) << log;
    // Neither failure hands back a filter.
    EXPECT_EQ(filter, nullptr);
}

TEST_F(V4l2CameraTest, CapabilitiesAreTheStreamedFormatsAtTheDriversSizesAndRates) {
    Rig rig = Open();
    struct Row {
        GUID subtype;
        LONG width, height;
        // fastest and slowest are the shortest and longest frame intervals the driver lists for
        // that format and size, in 100-nanosecond units.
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
        // Each capability's media type carries the fastest interval as its AvgTimePerFrame.
        EXPECT_EQ(InfoOf(type).AvgTimePerFrame, expected[i].fastest);
        EXPECT_EQ(caps.MinFrameInterval, expected[i].fastest);
        EXPECT_EQ(caps.MaxFrameInterval, expected[i].slowest);
        EXPECT_EQ(caps.MaxOutputSize.cx, expected[i].width);
        DeleteMediaType(type);
    }
    AM_MEDIA_TYPE* type = nullptr;
    // An index equal to the count gives S_FALSE.
    EXPECT_EQ(rig.config->GetStreamCaps(4, &type, reinterpret_cast<BYTE*>(&size)), S_FALSE);

    // The current format is the device's own at start.
    ASSERT_EQ(rig.config->GetFormat(&type), S_OK);
    EXPECT_EQ(MediaType(*type), VideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333));
    DeleteMediaType(type);
}

TEST_F(V4l2CameraTest, SetFormatWhileStoppedGoesToTheDriverWhichSettlesTheRate) {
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
    // Worked "rate between two": 400000 is 66667 from 333333 and 266666 from 666666, so the driver
    // settles on 1/30 and the reported duration is 333333; refused cases leave the device at YUYV
    // 640, 1/30.
    const Case cases[] = {
        {"offered rate", MEDIASUBTYPE_YUY2, 640, 480, 666666, S_OK, V4L2_PIX_FMT_YUYV, 640, {1, 15}, 666666},
        {"rate between two: the nearest", MEDIASUBTYPE_YUY2, 640, 480, 400000, S_OK, V4L2_PIX_FMT_YUYV, 640, {1, 30}, 333333},
        {"no rate keeps the current", MEDIASUBTYPE_MJPG, 1280, 720, 0, S_OK, V4L2_PIX_FMT_MJPEG, 1280, {1, 30}, 333333},
        {"size not offered", MEDIASUBTYPE_YUY2, 800, 600, 333333, VFW_E_INVALIDMEDIATYPE, V4L2_PIX_FMT_YUYV, 640, {1, 30}, 333333},
        {"format not streamed", MEDIASUBTYPE_RGB24, 640, 480, 333333, VFW_E_INVALIDMEDIATYPE, V4L2_PIX_FMT_YUYV, 640, {1, 30}, 333333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig = Open();
        MediaType asked = VideoType(c.subtype, c.width, c.height, c.asked);
        // While stopped the format goes to the driver, and GetFormat below reports the interval
        // the driver settled on, not the one asked for.
        EXPECT_EQ(rig.config->SetFormat(asked.ptr()), c.result);
        V4l2FakeDevices::Format now = devices_->CurrentFormat("/dev/video0");
        EXPECT_EQ(now.fourcc, c.fourcc);
        EXPECT_EQ(now.width, c.deviceWidth);
        // Only the denominator is compared since every interval here has a numerator of 1.
        EXPECT_EQ(now.interval.denominator, c.deviceInterval.denominator);
        AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(rig.config->GetFormat(&type), S_OK);
        EXPECT_EQ(InfoOf(type).AvgTimePerFrame, c.reported);
        DeleteMediaType(type);
        // Back to the start for the next case.
        MediaType start = VideoType(MEDIASUBTYPE_YUY2, 640, 480, 333333);
        // devices_ and its node outlive each loop pass, so the format is put back before the next
        // case opens a new Rig.
        rig.config->SetFormat(start.ptr());
    }
}

TEST_F(V4l2CameraTest, StreamsTheDevicesFramesPackedAndTimedByTheirTimestamps) {
    V4l2FakeDevices::Node padded = V4l2FakeDevices::Camera("/dev/video1");
    // With 64 bytes of padding per row, the frames must still arrive packed to 640 * 2 bytes per
    // row to equal FramePayload.
    padded.rowPadding = 64;  // a driver whose rows are longer than the picture
    devices_->AddNode(padded);
    Rig rig = Open("/dev/video1");
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(Run(rig), S_OK);
    EXPECT_TRUE(devices_->Streaming("/dev/video1"));
    // Running maps exactly kBufferCount buffers.
    EXPECT_EQ(devices_->Mappings(), V4l2Camera::kBufferCount);

    devices_->EmitFrames("/dev/video1", 3);
    ASSERT_TRUE(rig.catcher->WaitForFrames(3));
    // Paused and run again: the buffers go back to the driver and streaming resumes.
    ASSERT_EQ(rig.filter->Pause(), S_OK);
    EXPECT_FALSE(devices_->Streaming("/dev/video1"));
    ASSERT_EQ(rig.filter->Run(0), S_OK);
    devices_->EmitFrames("/dev/video1", 1);
    ASSERT_TRUE(rig.catcher->WaitForFrames(4));

    std::vector<FrameCatcher::Frame> frames = rig.catcher->frames();
    const v4l2_fract interval{1, 30};
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(frames[k].data, V4l2FakeDevices::FramePayload(k, V4L2_PIX_FMT_YUYV, 640, 480));
        // Device timestamps are in nanoseconds and sample times in 100-nanosecond units, hence the
        // division by 100; one 1/30 s interval is about 33,333,333 ns, 333333 units.
        EXPECT_EQ(frames[k].start - frames[0].start,
                  (V4l2FakeDevices::FrameTimestampNs(k, interval) - V4l2FakeDevices::FrameTimestampNs(0, interval)) / 100);
        // Each sample lasts one frame interval, 333333 at 30 per second.
        EXPECT_EQ(frames[k].stop - frames[k].start, 333333);
        // Only the first frame of a run is a discontinuity.
        EXPECT_EQ(frames[k].discontinuity, k == 0);
    }
    EXPECT_EQ(frames[3].data, V4l2FakeDevices::FramePayload(3, V4L2_PIX_FMT_YUYV, 640, 480));
    EXPECT_TRUE(frames[3].discontinuity) << "the first frame after a pause";

    rig.Teardown();
    EXPECT_FALSE(devices_->Streaming("/dev/video1"));
    EXPECT_EQ(devices_->Mappings(), 0u);
    // Stopping unmaps the buffers and releases them back to the driver.
    EXPECT_EQ(devices_->Buffers("/dev/video1"), 0u) << "the buffers go back to the driver";
    // Teardown leaves the node open while rig.filter still holds the camera; releasing the Rig
    // closes it.
    EXPECT_EQ(devices_->OpenDescriptors(), 1);
    rig = Rig{};
    EXPECT_EQ(devices_->OpenDescriptors(), 0);
}

TEST_F(V4l2CameraTest, SpoiledFramesAreDroppedAndTheirBuffersReused) {
    const struct {
        const char* name;
        V4l2FakeDevices::Spoil how;
        const char* path;
    } cases[] = {{"flagged corrupt by the driver", V4l2FakeDevices::Spoil::Corrupt, "/dev/video1"},
                 {"shorter than a picture", V4l2FakeDevices::Spoil::Short, "/dev/video2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices_->AddNode(V4l2FakeDevices::Camera(c.path));
        Rig rig = Open(c.path);
        ASSERT_EQ(rig.Connect(), S_OK);
        ASSERT_EQ(Run(rig), S_OK);
        // More than there are buffers: a buffer not queued again would stall the stream.
        const int spoiled = static_cast<int>(V4l2Camera::kBufferCount) + 2;
        devices_->SpoilFrames(c.path, spoiled, c.how);
        devices_->EmitFrames(c.path, spoiled + 1);
        ASSERT_TRUE(rig.catcher->WaitForFrames(1));
        std::vector<FrameCatcher::Frame> frames = rig.catcher->frames();
        // Every spoiled frame is dropped and its buffer requeued, so of spoiled + 1 frames only
        // the last arrives.
        ASSERT_EQ(frames.size(), 1u);
        // The surviving frame is the one emitted at index spoiled.
        EXPECT_EQ(frames[0].data, V4l2FakeDevices::FramePayload(spoiled, V4L2_PIX_FMT_YUYV, 640, 480));
        rig.Teardown();
    }
}

// SetFormat on a connected pin reconnects the catcher with the new type, and that type is what the
// device streams once running.
TEST_F(V4l2CameraTest, NewFormatReconnectsAndIsWhatStreams) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    MediaType mjpeg = VideoType(MEDIASUBTYPE_MJPG, 1280, 720, 0);
    ASSERT_EQ(rig.config->SetFormat(mjpeg.ptr()), S_OK);
    EXPECT_EQ(rig.catcher->input()->mediaType().get().subtype, MEDIASUBTYPE_MJPG);
    ASSERT_EQ(Run(rig), S_OK);
    V4l2FakeDevices::Format now = devices_->CurrentFormat("/dev/video0");
    EXPECT_EQ(now.fourcc, V4L2_PIX_FMT_MJPEG);
    EXPECT_EQ(now.width, 1280u);
    devices_->EmitFrames("/dev/video0", 2);
    ASSERT_TRUE(rig.catcher->WaitForFrames(2));
    std::vector<FrameCatcher::Frame> frames = rig.catcher->frames();
    for (uint32_t k = 0; k < 2; ++k)
        EXPECT_EQ(frames[k].data, V4l2FakeDevices::FramePayload(k, V4L2_PIX_FMT_MJPEG, 1280, 720)) << k;
    rig.Teardown();
}

TEST_F(V4l2CameraTest, WhileStreamingOnlyTheRateChangesAndOnlyIfTheDriverAllows) {
    V4l2FakeDevices::Node strict = V4l2FakeDevices::Camera("/dev/video1");
    // This node refuses an interval change while streaming.
    strict.intervalWhileStreaming = false;
    devices_->AddNode(strict);
    // Two cameras on separate nodes, both connected and running.
    Rig lenient = Open("/dev/video0"), busy = Open("/dev/video1");
    for (Rig* rig : {&lenient, &busy}) {
        ASSERT_EQ(rig->Connect(), S_OK);
        ASSERT_EQ(Run(*rig), S_OK);
    }
    MediaType slower = VideoType(MEDIASUBTYPE_YUY2, 640, 480, 666666);
    // A rate change alone is allowed while streaming on a driver that accepts it.
    EXPECT_EQ(lenient.config->SetFormat(slower.ptr()), S_OK);
    EXPECT_EQ(devices_->CurrentFormat("/dev/video0").interval.denominator, 15u);
    MediaType larger = VideoType(MEDIASUBTYPE_YUY2, 1280, 720, 1000000);
    // A size change while running is refused and the device keeps 640.
    EXPECT_EQ(lenient.config->SetFormat(larger.ptr()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(devices_->CurrentFormat("/dev/video0").width, 640u);

    ::testing::internal::CaptureStderr();
    // The driver's refusal comes back as VFW_E_NOT_STOPPED, the error is logged with the node's
    // path, and the reported interval stays at 333333.
    EXPECT_EQ(busy.config->SetFormat(slower.ptr()), VFW_E_NOT_STOPPED);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("VIDIOC_S_PARM on /dev/video1: Device or resource busy"), std::string::npos) << log;
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(busy.config->GetFormat(&type), S_OK);
    EXPECT_EQ(InfoOf(type).AvgTimePerFrame, 333333);
    DeleteMediaType(type);

    // Later frames carry the new duration.
    devices_->EmitFrames("/dev/video0", 1);
    ASSERT_TRUE(lenient.catcher->WaitForFrames(1));
    FrameCatcher::Frame f = lenient.catcher->frames()[0];
    // The frame after the rate change lasts 666666, 1/15 s.
    EXPECT_EQ(f.stop - f.start, 666666);
    lenient.Teardown();
    busy.Teardown();
}

// Unplugging the running camera must end the stream downstream, post a graph event, and log the
// device error once.
TEST_F(V4l2CameraTest, DeviceGoneWhileStreamingEndsTheStreamLoggedOnceAndTellsTheGraph) {
    Rig rig = Open();
    ASSERT_EQ(rig.Connect(), S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
              S_OK);
    // The camera is in a graph so it has an event sink to report the error to.
    ASSERT_EQ(graph->AddFilter(rig.filter.get(), u"Camera"), S_OK);
    ASSERT_EQ(Run(rig), S_OK);
    devices_->EmitFrames("/dev/video0", 1);
    ASSERT_TRUE(rig.catcher->WaitForFrames(1));

    ::testing::internal::CaptureStderr();
    devices_->Unplug("/dev/video0");
    EXPECT_TRUE(rig.catcher->WaitForEnd()) << "downstream hears the end of the stream";
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(graph.as<IMediaEventEx>()->GetEvent(&code, &p1, &p2, 0), S_OK) << "the program hears why";
    EXPECT_EQ(code, EC_STREAM_ERROR_STOPPED);
    // The event's first parameter carries the failure as an HRESULT.
    EXPECT_EQ(p1, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    rig.Teardown();
    // The graph is released before the rig so no event queue outlives the camera.
    graph.reset();
    rig = Rig{};
    std::string log = ::testing::internal::GetCapturedStderr();
    // DQBUF learns it, or QBUF when the unplug comes while the first frame is still downstream.
    EXPECT_NE(log.find(" on /dev/video0: No such device"), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = log.find("No such device"); at != std::string::npos; at = log.find("No such device", at + 1))
        ++lines;
    // However many calls fail after the unplug, the error is logged once.
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(V4l2CameraTest, VideoProcAmpReachesTheDriversControls) {
    Rig rig = Open();
    ComPtr<IAMVideoProcAmp> amp = rig.filter.as<IAMVideoProcAmp>();
    ASSERT_TRUE(amp);
    LONG min, max, step, def, caps, value, flags;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    // Brightness maps to the driver's control: range -64 to 64, step 1, default 0, manual only.
    EXPECT_EQ(std::vector<LONG>({min, max, step, def, caps}), std::vector<LONG>({-64, 64, 1, 0, VideoProcAmp_Flags_Manual}));
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 20, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(devices_->ControlValue("/dev/video0", V4L2_CID_BRIGHTNESS), 20);
    // 65 is above the maximum 64.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 65, VideoProcAmp_Flags_Manual), E_INVALIDARG);
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 0, VideoProcAmp_Flags_Auto), E_INVALIDARG) << "no automatic mode";
    ASSERT_EQ(amp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);

    // White balance: a temperature with an automatic mode that a manual value turns off.
    ASSERT_EQ(amp->GetRange(VideoProcAmp_WhiteBalance, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(caps, VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto);
    ASSERT_EQ(amp->Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
    EXPECT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 5000, VideoProcAmp_Flags_Manual), S_OK);
    // A manual value turns the driver's automatic white balance off and writes the temperature.
    EXPECT_EQ(devices_->ControlValue("/dev/video0", V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(devices_->ControlValue("/dev/video0", V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    EXPECT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 0, VideoProcAmp_Flags_Auto), S_OK);
    EXPECT_EQ(devices_->ControlValue("/dev/video0", V4L2_CID_AUTO_WHITE_BALANCE), 1);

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
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, context, IID_ICaptureGraphBuilder2,
                               builder.put_void()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, context, IID_IBaseFilter, grabberFilter.put_void()), S_OK);
    ComPtr<ISampleGrabber> grabber = grabberFilter.as<ISampleGrabber>();
    // A partial type: the grabber accepts only RGB24, while the camera offers YUY2 and MJPEG, so
    // building the capture stream must reach RGB24 to the grabber.
    AM_MEDIA_TYPE rgb{};
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    rgb.formattype = FORMAT_VideoInfo;
    grabber->SetMediaType(&rgb);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.get(), u"Device Filter"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.get(), u"Sample Grabber"), S_OK);

    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera.get(), nullptr, grabberFilter.get()), S_OK);
    // The result is not checked since the camera's pin is already connected for capture.
    builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, camera.get(), nullptr, nullptr);
    AM_MEDIA_TYPE connected{};
    ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(InfoOf(&connected).bmiHeader.biWidth, 640);
    FreeMediaType(connected);
    ComPtr<IAMStreamConfig> config;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), IID_IAMStreamConfig,
                                     config.put_void()),
              S_OK);

    ComPtr<GrabbedFrames> frames = MakeComObject<GrabbedFrames>();
    // The 1 selects BufferCB, which gets each buffer's length.
    grabber->SetCallback(frames.get(), 1);
    ComPtr<IMediaControl> control = graph.as<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    devices_->EmitFrames("/dev/video0", 3);
    EXPECT_TRUE(frames->WaitFor(3));
    // A 640x480 RGB24 frame is 640 * 480 * 3 = 921600 bytes.
    EXPECT_EQ(frames->length(), 640 * 480 * 3);
    control->Stop();
    grabber->SetCallback(nullptr, 1);
    // Stopping the graph stops the device and unmaps every buffer.
    EXPECT_FALSE(devices_->Streaming("/dev/video0"));
    EXPECT_EQ(devices_->Mappings(), 0u);
}

}  // namespace
}  // namespace tarnelo
