/*
 * Exposes the shared virtual camera format table as a capture pin. Each capability index becomes a
 * mode that accepts the whole frame-duration range, and an optional requested format picks the
 * starting mode by its index in that table. Takes limits RGB24 to bottom-up frames, and
 * DecideBufferSize sizes three buffers from the current format.
 */
#include "devices/virtual/virtual_camera_pin.h"

#include "media/jpeg_encoder.h"

namespace tarnelo {
namespace {

using virtual_camera::CapabilityFrame;
using virtual_camera::kCapabilities;

bool SameFrame(const FrameFormat& a, const FrameFormat& b) {
    return a.pixels == b.pixels && a.width == b.width && a.height == b.height;
}

std::vector<CaptureMode> Capabilities() {
    std::vector<CaptureMode> modes;
    for (int i = 0; i < kCapabilities; ++i)
        modes.push_back({CapabilityFrame(i), VirtualCameraPin::kMinFrameDuration, VirtualCameraPin::kMaxFrameDuration});
    return modes;
}

CameraCapturePin::Start StartWith(const std::optional<FrameFormat>& format) {
    CameraCapturePin::Start start;
    start.duration = VirtualCameraPin::kDefaultFrameDuration;
    // Stops at the first capability with the same pixels and size. On Windows (two pixel formats,
    // four sizes), YUY2 at 320x240 is index 5, since 5 / 4 = 1 picks YUY2 and 5 % 4 = 1 picks
    // 320x240. Without a format or a match, formatSet stays false.
    for (int i = 0; format && i < kCapabilities && !start.formatSet; ++i) {
        start.formatSet = SameFrame(CapabilityFrame(i), *format);
        if (start.formatSet) start.mode = static_cast<size_t>(i);
    }
    return start;
}

}  // namespace

VirtualCameraPin::VirtualCameraPin(BaseFilter& filter, const std::optional<FrameFormat>& format)
    : CameraCapturePin(filter, Capabilities(), StartWith(format)) {}

bool VirtualCameraPin::Offers(const FrameFormat& format) {
    for (int i = 0; i < kCapabilities; ++i)
        if (SameFrame(CapabilityFrame(i), format)) return true;
    return false;
}

bool VirtualCameraPin::Takes(const FrameFormat& frame, REFERENCE_TIME duration) const {
    if (frame.pixels == PixelFormat::Rgb24 && !frame.bottomUp) return false;
    return duration >= kMinFrameDuration && duration <= kMaxFrameDuration;
}

void VirtualCameraPin::DecideBufferSize(ALLOCATOR_PROPERTIES* props) {
    FrameFormat f;
    REFERENCE_TIME d;
    Current(&f, &d);
    // MJPEG frames vary in size, so the buffers take the encoder's largest possible output; other
    // formats use the exact frame size.
    size_t bytes = f.pixels == PixelFormat::Mjpeg ? JpegEncoder::MaxEncodedSize(f.width, f.height) : FrameSize(f);
    props->cBuffers = 3;
    props->cbBuffer = static_cast<long>(bytes);
    props->cbAlign = 1;
    props->cbPrefix = 0;
}

}  // namespace tarnelo
