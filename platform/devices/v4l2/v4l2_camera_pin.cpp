/*
 * Adapts the driver's modes to the generic camera capture pin: each V4l2Mode becomes a CaptureMode
 * with its interval range, at the same index, so an index from CurrentSetting picks the same mode
 * in both lists. The starting mode and duration come from the device's current format and
 * interval. ApplyMode and ApplyFormat put the chosen mode on the device and fail when the driver
 * answers with another format; ApplyFormat also sets the frame interval where the device allows it
 * and records what the driver settled on.
 */
#include "devices/v4l2/v4l2_camera_pin.h"

#include <cerrno>

#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "v4l2";

// Any fourcc other than these three is offered as Yuy2.
PixelFormat PixelsOf(uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_MJPEG: return PixelFormat::Mjpeg;
        case V4L2_PIX_FMT_H264: return PixelFormat::H264;
        case V4L2_PIX_FMT_NV12: return PixelFormat::I420;  // the camera filter unpacks the chroma
        default: return PixelFormat::Yuy2;
    }
}

std::vector<CaptureMode> CaptureModesOf(const std::vector<V4l2Mode>& modes) {
    std::vector<CaptureMode> out;
    for (const V4l2Mode& m : modes)
        out.push_back({{PixelsOf(m.fourcc), static_cast<int>(m.width), static_cast<int>(m.height), true},
                       m.MinInterval(),
                       m.MaxInterval()});
    return out;
}

// modes must not be empty, since modes[start.mode] is read. When the current format matches no
// mode, start.mode keeps the value Start holds by default.
CameraCapturePin::Start StartOf(V4l2Device& device, const std::vector<V4l2Mode>& modes) {
    CameraCapturePin::Start start;
    V4l2PixFormat now;
    bool streamed = false;
    if (device.GetFormat(&now)) {
        for (size_t i = 0; i < modes.size() && !streamed; ++i) {
            streamed = modes[i].fourcc == now.fourcc && modes[i].width == now.width && modes[i].height == now.height;
            if (streamed) start.mode = i;
        }
    }
    REFERENCE_TIME interval = 0;
    start.durationSettable = false;
    device.GetFrameInterval(&interval, &start.durationSettable);
    // The device's rate belongs to its current format; for another, that format's fastest.
    if (interval <= 0 || !streamed) interval = modes[start.mode].MinInterval();
    start.duration = interval > 0 ? interval : V4l2CameraPin::kNominalFrameDuration;
    return start;
}

}  // namespace

V4l2CameraPin::V4l2CameraPin(BaseFilter& filter, std::shared_ptr<V4l2Device> device, std::vector<V4l2Mode> modes)
    : CameraCapturePin(filter, CaptureModesOf(modes), StartOf(*device, modes)),
      device_(std::move(device)),
      modes_(std::move(modes)) {}

V4l2Mode V4l2CameraPin::CurrentMode() const {
    size_t m;
    REFERENCE_TIME d;
    CurrentSetting(&m, &d);
    return modes_[m];
}

REFERENCE_TIME V4l2CameraPin::OfferedDuration(const CaptureMode& mode, REFERENCE_TIME current) const {
    return mode.fastest > 0 ? mode.fastest : current;
}

bool V4l2CameraPin::ApplyFormat(V4l2PixFormat* actual) {
    size_t m;
    REFERENCE_TIME d;
    CurrentSetting(&m, &d);
    const V4l2Mode& mode = modes_[m];
    if (!device_->SetFormat(mode.fourcc, mode.width, mode.height, actual)) return false;
    // The driver may adjust the requested format; anything but an exact match fails the start.
    if (actual->fourcc != mode.fourcc || actual->width != mode.width || actual->height != mode.height) {
        TLOG_ERROR(kLog, "%s: the driver changed %ux%u to %ux%u", device_->path().c_str(), mode.width, mode.height,
                   actual->width, actual->height);
        return false;
    }
    if (durationSettable()) {
        REFERENCE_TIME settled = d;
        // SetFrameInterval returns an errno, 0 on success; settled starts as d.
        if (device_->SetFrameInterval(d, &settled) != 0) return false;
        SettleDuration(settled);
    }
    return true;
}

bool V4l2CameraPin::ApplyMode(size_t mode, size_t previous) {
    const V4l2Mode& m = modes_[mode];
    V4l2PixFormat actual;
    if (!device_->SetFormat(m.fourcc, m.width, m.height, &actual)) return false;
    if (actual.fourcc == m.fourcc && actual.width == m.width && actual.height == m.height) return true;
    TLOG_WARNING(kLog, "%s: the driver does not take %ux%u as offered", device_->path().c_str(), m.width, m.height);
    const V4l2Mode& old = modes_[previous];
    // Puts the previous mode back on the device; whether that succeeds, the new mode is refused.
    device_->SetFormat(old.fourcc, old.width, old.height, &actual);
    return false;
}

HRESULT V4l2CameraPin::ApplyDuration(REFERENCE_TIME wanted, REFERENCE_TIME* settled) {
    // EBUSY means the device will not change its interval now, so it is reported as not stopped.
    if (int error = device_->SetFrameInterval(wanted, settled)) return error == EBUSY ? VFW_E_NOT_STOPPED : E_FAIL;
    return S_OK;
}

}  // namespace tarnelo
