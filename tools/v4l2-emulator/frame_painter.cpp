#include "frame_painter.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <libyuv.h>

#include "media/frame_format.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"

namespace v4l2emu {
namespace {

using tarnelo::PatternControl;

int Scaled(PatternControl control, double fraction) {
    tarnelo::PatternControlRange r = tarnelo::TestPattern::RangeOf(control);
    fraction = std::clamp(fraction, -1.0, 1.0);
    double span = fraction >= 0 ? r.max - r.defaultValue : r.defaultValue - r.min;
    return static_cast<int>(std::lround(r.defaultValue + fraction * span));
}

}  // namespace

FramePainter::FramePainter() : pattern_(std::make_unique<tarnelo::TestPattern>()) {}
FramePainter::~FramePainter() = default;

bool FramePainter::Paints(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_MJPEG;
}

size_t FramePainter::MaxFrameBytes(uint32_t fourcc, uint32_t width, uint32_t height) {
    size_t w = width, h = height;
    switch (fourcc) {
        case V4L2_PIX_FMT_NV12: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        case V4L2_PIX_FMT_MJPEG:
            return std::max(w * h * 2, tarnelo::JpegEncoder::MaxEncodedSize(static_cast<int>((w + 1) & ~1u),
                                                                            static_cast<int>(h)));
        default: return w * h * 2;
    }
}

size_t FramePainter::Paint(uint64_t sequence, uint32_t fourcc, uint32_t width, uint32_t height,
                           const PictureControls& c, uint8_t* dst, size_t capacity) {
    if (!Paints(fourcc) || width % 2 || height % 2 || capacity < MaxFrameBytes(fourcc, width, height)) return 0;
    pattern_->SetControl(PatternControl::Brightness, Scaled(PatternControl::Brightness, c.brightness));
    pattern_->SetControl(PatternControl::Contrast, Scaled(PatternControl::Contrast, c.contrast));
    pattern_->SetControl(PatternControl::Saturation, Scaled(PatternControl::Saturation, c.saturation));
    pattern_->SetControl(PatternControl::Hue, Scaled(PatternControl::Hue, c.hue));
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (fourcc == V4L2_PIX_FMT_MJPEG)
        return pattern_->Render(sequence, {tarnelo::PixelFormat::Mjpeg, w, h, false}, dst, capacity);
    if (fourcc == V4L2_PIX_FMT_YUYV)
        return pattern_->Render(sequence, {tarnelo::PixelFormat::Yuy2, w, h, false}, dst, capacity);
    scratch_.resize(static_cast<size_t>(w) * h * 2);
    if (!pattern_->Render(sequence, {tarnelo::PixelFormat::Yuy2, w, h, false}, scratch_.data(), scratch_.size()))
        return 0;
    uint8_t* uv = dst + static_cast<size_t>(w) * h;
    libyuv::YUY2ToNV12(scratch_.data(), w * 2, dst, w, uv, w, w, h);
    return static_cast<size_t>(w) * h * 3 / 2;
}

}  // namespace v4l2emu
