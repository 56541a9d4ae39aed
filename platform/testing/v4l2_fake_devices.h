// A stand-in for V4L2 device nodes, behind the camera's device operations: nodes with a card name,
// capabilities, pixel formats, sizes and frame rates, controls, and mmap streaming of frames whose bytes and
// timestamps tests can predict. Each open descriptor is a real eventfd, readable while a frame is ready (or
// the node is gone), so the camera's poll works on it unchanged.
//
// Frames appear only when the test emits them. Mapped buffers stay valid until unmapped, as with a driver,
// and the stand-in refuses what a driver refuses: freeing mapped buffers, changing the format while
// buffers exist.
//
// Threads: any.
#ifndef TARNELO_TESTING_V4L2_FAKE_DEVICES_H
#define TARNELO_TESTING_V4L2_FAKE_DEVICES_H

#include <linux/videodev2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/v4l2/v4l2_device_ops.h"

namespace tarnelo::testing {

class V4l2FakeDevices final : public V4l2DeviceOps {
public:
    struct Mode {
        uint32_t fourcc;
        uint32_t width;
        uint32_t height;
        std::vector<v4l2_fract> intervals;  // the first is the default
    };
    struct Control {
        uint32_t id;
        int32_t minimum, maximum, step, defaultValue;
        int32_t value;
    };
    struct Node {
        std::string path;
        std::string card;
        // This node's capabilities (device_caps); the device as a whole always reports capture.
        uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        std::vector<Mode> modes;  // the first is the current format at start
        std::vector<Control> controls;
        bool timePerFrame = true;            // the frame rate can be set
        bool intervalWhileStreaming = true;  // ... also while streaming (else EBUSY)
        uint32_t rowPadding = 0;             // bytes after each YUYV row
    };
    struct Format {
        uint32_t fourcc, width, height;
        v4l2_fract interval;
    };

    // A node like the camera the viewer serves: YUYV 640x480 (30, 15 fps) and 1280x720 (10 fps), MJPG
    // 640x480 and 1280x720 (30 fps), GREY 1280x720 (not streamed by the camera filter); brightness,
    // white balance with its automatic mode.
    static Node Camera(std::string path = "/dev/video0", std::string card = "KRV-M482CAM");

    // The picture of frame `sequence` in a format, without row padding; MJPEG frames vary in length.
    static std::vector<uint8_t> FramePayload(uint32_t sequence, uint32_t fourcc, uint32_t width, uint32_t height);
    // The timestamp of frame `sequence` at an interval, in nanoseconds (microsecond resolution, as drivers).
    static int64_t FrameTimestampNs(uint32_t sequence, v4l2_fract interval);

    void AddNode(Node node);
    // n more frames become ready on the node's stream (frames emitted while it is off are lost).
    void EmitFrames(const std::string& path, int n);
    // The node goes away: requests fail with ENODEV, a waiting poll wakes, it is no longer listed.
    void Unplug(const std::string& path);
    // The next n frames of the node come flagged as corrupt (Corrupt) or with half their bytes (Short).
    enum class Spoil { Corrupt, Short };
    void SpoilFrames(const std::string& path, int n, Spoil how);
    // The next request of this kind on the node fails with error.
    void FailNext(const std::string& path, unsigned long request, int error);

    int OpenDescriptors() const;
    size_t Mappings() const;
    bool Streaming(const std::string& path) const;
    size_t Buffers(const std::string& path) const;
    Format CurrentFormat(const std::string& path) const;
    int32_t ControlValue(const std::string& path, uint32_t id) const;

    std::vector<std::string> ListNodes() override;
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;

private:
    struct State {
        Node device;
        Format format{};
        bool gone = false;
        std::vector<std::shared_ptr<std::vector<uint8_t>>> buffers;
        std::deque<uint32_t> queued;
        bool streaming = false;
        int owner = -1;
        int pending = 0;
        uint32_t sequence = 0;
        std::map<unsigned long, int> failures;
        int spoiled = 0;
        Spoil spoil = Spoil::Corrupt;
    };
    struct Mapping {
        size_t length;
        std::shared_ptr<std::vector<uint8_t>> buffer;
    };

    State* Find(const std::string& path);
    const State& Get(const std::string& path) const;
    int Request(State& s, int fd, unsigned long request, void* arg);
    void SetFormat(State& s, v4l2_pix_format& pix);
    void Layout(const State& s, v4l2_pix_format* pix) const;
    // Makes each descriptor of the node readable exactly while it has something to report.
    void UpdateReadiness(State& s);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<State>> nodes_;
    std::map<int, State*> handles_;
    std::map<int, bool> signalled_;
    std::multimap<void*, Mapping> mappings_;
};

}  // namespace tarnelo::testing

#endif
