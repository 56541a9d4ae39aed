// An open V4L2 device node: what it is, the frame sizes and rates it offers, its format, its controls.
// The descriptor is closed with the object. Every failing request is logged once, where it fails, as
// "VIDIOC_S_FMT on /dev/video0: <cause>"; once the device has gone (ENODEV), further ENODEV failures are
// not logged again.
//
// Threads: any; the kernel (or the stand-in) serialises requests on one descriptor.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_DEVICE_H
#define TARNELO_PLATFORM_DEVICES_V4L2_DEVICE_H

#include <linux/videodev2.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dshow.h>

#include "devices/v4l2/v4l2_device_ops.h"
#include "devices/v4l2/v4l2_mapping.h"

namespace tarnelo {

// One frame size of one pixel format, with the frame durations the driver lists for it (100-ns units, in
// the driver's order; for a range, its two ends).
struct V4l2Mode {
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<REFERENCE_TIME> intervals;

    REFERENCE_TIME MinInterval() const;
    REFERENCE_TIME MaxInterval() const;
};

struct V4l2PixFormat {
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
    uint32_t sizeImage = 0;
};

// Pixel formats the camera filter streams: YUYV, MJPG, NV12 (handed on as I420) and H.264 where libavcodec
// decodes it.
bool IsStreamedFourcc(uint32_t fourcc);

// 100-ns units from a V4L2 time per frame (0 when the denominator is 0), and back.
REFERENCE_TIME IntervalFromFraction(const v4l2_fract& f);
v4l2_fract FractionFromInterval(REFERENCE_TIME interval);

// One control as the driver describes it, with its menu's items (index and name; an integer menu's values
// as decimal text).
struct V4l2Control {
    v4l2_queryctrl query{};
    std::vector<std::pair<int32_t, std::string>> menu;
};

class V4l2Device {
public:
    // Opens the node for streaming (non-blocking); null, logged, on failure.
    static std::unique_ptr<V4l2Device> Open(std::shared_ptr<V4l2DeviceOps> ops, std::string path);
    ~V4l2Device();
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_.load(std::memory_order_relaxed); }
    V4l2DeviceOps& ops() const { return *ops_; }
    // The device reported ENODEV: it was unplugged.
    bool lost() const { return lost_.load(std::memory_order_relaxed); }

    // One request; 0, or the errno of the failure (logged unless it is one of `quiet`). EINTR is retried.
    int Ioctl(unsigned long request, void* arg, const char* name, std::initializer_list<int> quiet = {});

    // The card name, the port path (bus info) and the capabilities of this node (device_caps when the
    // driver gives them). The port path and the USB serial number are kept for Reopen.
    bool QueryCapabilities(std::string* card, uint32_t* caps, std::string* busInfo = nullptr);
    // After the device went away: opens the node that now carries the same camera (the same card name, and
    // the same port path or the same serial number, whatever its number) in place of the lost one; a camera
    // without a serial number is also found in another port when it is the only camera without one of its
    // name and modes (as EnumerateModes last gave them). False, logged, while it is not back.
    // Graph thread, while not streaming.
    bool Reopen();
    // The sizes of the streamed pixel formats, in the driver's order.
    std::vector<V4l2Mode> EnumerateModes();

    bool GetFormat(V4l2PixFormat* format);
    // S_FMT; *actual is what the driver settled on (it may differ from the request).
    bool SetFormat(uint32_t fourcc, uint32_t width, uint32_t height, V4l2PixFormat* actual);
    // The current frame duration (0 when the driver reports none) and whether it can be set.
    bool GetFrameInterval(REFERENCE_TIME* interval, bool* settable);
    // S_PARM; 0 and the duration the driver settled on, or the errno.
    int SetFrameInterval(REFERENCE_TIME wanted, REFERENCE_TIME* actual);

    // 0, or EINVAL (quietly) when the device has no such control, or another errno.
    int QueryControl(uint32_t id, v4l2_queryctrl* control);
    // Every control the device offers, in the driver's order; class headings and disabled controls left out.
    std::vector<V4l2Control> ListControls();
    // The items of a menu or integer menu control, in index order.
    std::vector<std::pair<int32_t, std::string>> MenuItems(const v4l2_queryctrl& control);
    int GetControl(uint32_t id, int32_t* value);
    int SetControl(uint32_t id, int32_t value);

    // Maps the buffer at offset; an empty mapping (logged) on failure.
    V4l2Mapping Map(uint32_t offset, size_t length);

private:
    V4l2Device(std::shared_ptr<V4l2DeviceOps> ops, std::string path, int fd);
    bool ReopenTheOnlyLikeIt();

    const std::shared_ptr<V4l2DeviceOps> ops_;
    std::string path_;
    std::atomic<int> fd_;
    std::atomic<bool> lost_{false};
    std::string card_, busInfo_, serial_;
    std::vector<V4l2Mode> modes_;  // as EnumerateModes last found them
};

}  // namespace tarnelo

#endif
