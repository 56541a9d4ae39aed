// The virtual camera's output pin "Capture": its capabilities as modes, each at any duration in its range,
// taken at once (even while it streams); the rest is the camera capture pin's.
#ifndef TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_PIN_H
#define TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_PIN_H

#include <optional>

#include "devices/camera_capture_pin.h"
#include "devices/virtual/virtual_camera_formats.h"

namespace tarnelo {

class VirtualCameraPin final : public CameraCapturePin {
public:
    // The frame durations it accepts: 60 frames a second down to one every ten seconds.
    static constexpr REFERENCE_TIME kMinFrameDuration = virtual_camera::kMinFrameDuration;
    static constexpr REFERENCE_TIME kMaxFrameDuration = virtual_camera::kMaxFrameDuration;
    static constexpr REFERENCE_TIME kDefaultFrameDuration = virtual_camera::kDefaultFrameDuration;

    // Starts with `format` when given (one it offers), offering that format alone as after SetFormat;
    // else with its first capability, offering them all.
    VirtualCameraPin(BaseFilter& filter, const std::optional<FrameFormat>& format);

    // Whether one of its capabilities has this pixel format and size.
    static bool Offers(const FrameFormat& format);

protected:
    std::string Describe() const override { return "the virtual camera"; }
    // RGB24 bottom-up only, at a duration in its range.
    bool Takes(const FrameFormat& frame, REFERENCE_TIME duration) const override;
    void DecideBufferSize(ALLOCATOR_PROPERTIES* props) override;
};

}  // namespace tarnelo

#endif
