// The V4L2 camera's output pin "Capture": one mode per frame size of each streamed pixel format (YUYV as
// YUY2, MJPG as MJPG, NV12 as I420, H264 as H264) at the driver's frame durations. Modes go to the driver
// with S_FMT, durations with S_PARM; the rest is the camera capture pin's.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_PIN_H
#define TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_PIN_H

#include <memory>
#include <vector>

#include "devices/camera_capture_pin.h"
#include "devices/v4l2/v4l2_device.h"

namespace tarnelo {

class V4l2CameraPin final : public CameraCapturePin {
public:
    // A duration for a driver that reports none: 30 frames a second.
    static constexpr REFERENCE_TIME kNominalFrameDuration = 333333;

    // modes: not empty. Starts from the device's current format when it is one of them.
    V4l2CameraPin(BaseFilter& filter, std::shared_ptr<V4l2Device> device, std::vector<V4l2Mode> modes);

    // Graph thread, before streaming: puts the current format and duration on the device; *actual is the
    // driver's layout of it.
    bool ApplyFormat(V4l2PixFormat* actual);
    // Any thread: the mode streamed now.
    V4l2Mode CurrentMode() const;

protected:
    std::string Describe() const override { return device_->path(); }
    // The others at their fastest: the current duration may be none of theirs.
    REFERENCE_TIME OfferedDuration(const CaptureMode& mode, REFERENCE_TIME current) const override;
    // S_FMT; false (the old format restored) when the driver does not take the mode as it is.
    bool ApplyMode(size_t mode, size_t previous) override;
    // S_PARM, on which the driver settles on the nearest it can do; VFW_E_NOT_STOPPED when the driver will
    // not change it while streaming.
    HRESULT ApplyDuration(REFERENCE_TIME wanted, REFERENCE_TIME* settled) override;

private:
    const std::shared_ptr<V4l2Device> device_;
    const std::vector<V4l2Mode> modes_;  // in the order of the pin's modes
};

}  // namespace tarnelo

#endif
