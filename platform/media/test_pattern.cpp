/*
 * Draws a synthetic YUY2 frame: 75% colour bars moving right over the top two thirds, a grey ramp
 * moving left below them, and the frame number in the top left corner. The brightness, contrast,
 * saturation and hue controls change the bars and the ramp. Render draws straight into the
 * caller's buffer for YUY2; otherwise it draws into the reusable yuy2_ buffer and hands that to a
 * JpegEncoder or FrameConverter, each created on first use.
 */
#include "media/test_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "media/frame_converter.h"
#include "media/jpeg_encoder.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "pattern";

struct Yuv {
    int y, u, v;
};

// BT.601, studio range, as the converters read YUV back.
Yuv FromRgb(int r, int g, int b) {
    // Studio range puts Y between 16 and 235. For 75% grey (191, 191, 191), Y = 16 + 219*191/255 ≈
    // 180, and U and V stay at 128.
    return {static_cast<int>(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0)),
            static_cast<int>(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0)),
            static_cast<int>(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0))};
}

// 75% bars: white, yellow, cyan, green, magenta, red, blue, black.
const Yuv kBars[8] = {FromRgb(191, 191, 191), FromRgb(191, 191, 0), FromRgb(0, 191, 191), FromRgb(0, 191, 0),
                      FromRgb(191, 0, 191),   FromRgb(191, 0, 0),   FromRgb(0, 0, 191),   FromRgb(0, 0, 0)};

// Digits 0-9, five columns by seven rows, bit 4 the leftmost column.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// Indexed by the PatternControl value; RenderYuy2 reads controls_ in this same order.
const PatternControlRange kRanges[4] = {
    {-100, 100, 1, 0},  // brightness: luma offset
    {0, 200, 1, 100},   // contrast: luma gain in percent
    {0, 200, 1, 100},   // saturation: chroma gain in percent
    {-180, 180, 1, 0},  // hue: chroma rotation in degrees
};

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The controls as applied to one colour.
struct Amp {
    double brightness, contrast, cosHue, sinHue, saturation;
    // Contrast scales luma about the black level of 16, and brightness is then added. Chroma is
    // rotated by the hue angle and scaled by saturation. For example, contrast 200 turns Y 180
    // into 164*2 + 16 = 344, which clamps to 255.
    void Apply(const Yuv& in, uint8_t* y, uint8_t* u, uint8_t* v) const {
        *y = Clamp8((in.y - 16) * contrast + 16 + brightness);
        double du = in.u - 128, dv = in.v - 128;
        *u = Clamp8(128 + saturation * (du * cosHue - dv * sinHue));
        *v = Clamp8(128 + saturation * (du * sinHue + dv * cosHue));
    }
};

}  // namespace

TestPattern::TestPattern() {
    for (int i = 0; i < 4; ++i) controls_[i] = kRanges[i].defaultValue;
}

TestPattern::~TestPattern() = default;

PatternControlRange TestPattern::RangeOf(PatternControl control) { return kRanges[static_cast<int>(control)]; }

bool TestPattern::SetControl(PatternControl control, int value) {
    const PatternControlRange& r = kRanges[static_cast<int>(control)];
    // A value out of range leaves the control as it was.
    if (value < r.min || value > r.max) return false;
    controls_[static_cast<int>(control)] = value;
    return true;
}

int TestPattern::Control(PatternControl control) const { return controls_[static_cast<int>(control)]; }

void TestPattern::RenderYuy2(uint64_t frame, int w, int h, uint8_t* dst) {
    const double hue = controls_[3] * M_PI / 180.0;
    const Amp amp{static_cast<double>(controls_[0]), controls_[1] / 100.0, std::cos(hue), std::sin(hue),
                  controls_[2] / 100.0};
    const size_t rowBytes = static_cast<size_t>(w) * 2;
    // Bars move right, the ramp moves left, a few pixels a frame at any size.
    const int step = std::max(2, w / 160) & ~1;
    // The shift wraps at the width: at width 640, frame 1000 shifts by 4000 % 640 = 160.
    const int shift = static_cast<int>((frame * static_cast<uint64_t>(step)) % static_cast<uint64_t>(w));

    Yuv bars[8];
    uint8_t barYuv[8][3];
    for (int i = 0; i < 8; ++i) {
        bars[i] = kBars[i];
        amp.Apply(bars[i], &barYuv[i][0], &barYuv[i][1], &barYuv[i][2]);
    }
    const int barsRows = h * 2 / 3;
    uint8_t* row = dst;
    for (int x = 0; x < w; x += 2) {
        // Each pixel pair takes one bar from 0 to 7. At width 640 with shift 160, x=0 maps to
        // 480*8/640 = 6.
        int bar = static_cast<int>(static_cast<int64_t>((x - shift + w) % w) * 8 / w);
        row[x * 2 + 0] = barYuv[bar][0];
        row[x * 2 + 1] = barYuv[bar][1];
        row[x * 2 + 2] = barYuv[bar][0];
        row[x * 2 + 3] = barYuv[bar][2];
    }
    // Every bar row is the same, so the first is drawn once and copied.
    for (int y = 1; y < barsRows; ++y) std::memcpy(dst + y * rowBytes, row, rowBytes);

    if (barsRows < h) {
        uint8_t* ramp = dst + barsRows * rowBytes;
        for (int x = 0; x < w; ++x) {
            int pos = (x + shift) % w;
            // Luma runs from 16 to 235 across the width: at width 640, pos 639 gives 235. max(1,
            // w-1) keeps a one-pixel width from dividing by zero.
            Yuv grey{16 + pos * 219 / std::max(1, w - 1), 128, 128};
            uint8_t y8, u8, v8;
            amp.Apply(grey, &y8, &u8, &v8);
            ramp[x * 2] = y8;
            // YUY2 keeps U at even pixels and V at odd ones.
            ramp[x * 2 + 1] = (x % 2) ? v8 : u8;
        }
        for (int y = barsRows + 1; y < h; ++y) std::memcpy(dst + y * rowBytes, ramp, rowBytes);
    }

    // The frame counter: white digits on a black box, never touched by the controls so it stays legible.
    char digits[24];
    int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(frame));
    // Digit size follows the height: at 480 rows, scale is 8, each digit cell is 48 pixels wide
    // and the box is 72 rows tall.
    const int scale = std::max(1, h / 60);
    const int cell = 6 * scale, margin = scale;
    const int boxW = std::min(w, count * cell + 2 * margin), boxH = std::min(h, 7 * scale + 2 * margin);
    for (int y = 0; y < boxH; ++y) {
        uint8_t* p = dst + y * rowBytes;
        // Black with neutral chroma, filled a pixel pair at a time.
        for (int x = 0; x < (boxW & ~1); x += 2) {
            p[x * 2] = 16;
            p[x * 2 + 1] = 128;
            p[x * 2 + 2] = 16;
            p[x * 2 + 3] = 128;
        }
    }
    for (int i = 0; i < count; ++i) {
        // snprintf of an unsigned number writes only the characters '0' to '9', so each one
        // indexes kDigits directly.
        const uint8_t* glyph = kDigits[digits[i] - '0'];
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                if (!(glyph[gy] & (0x10 >> gx))) continue;
                for (int sy = 0; sy < scale; ++sy) {
                    int y = margin + gy * scale + sy;
                    // Glyph pixels that fall below or right of the frame are clipped.
                    if (y >= h) continue;
                    for (int sx = 0; sx < scale; ++sx) {
                        int x = margin + i * cell + gx * scale + sx;
                        // Only luma is set, and the chroma of the black box stays at 128, so the
                        // digits come out neutral white.
                        if (x < w) dst[y * rowBytes + x * 2] = 235;
                    }
                }
            }
    }
}

size_t TestPattern::Render(uint64_t frame, const FrameFormat& format, uint8_t* dst, size_t capacity) {
    // Every format is drawn as YUY2 first, which needs an even width.
    if (!IsValidFrameFormat(format) || format.width % 2 || !dst) {
        TLOG_ERROR(kLog, "cannot draw a %dx%d frame of pixel format %d", format.width, format.height,
                   static_cast<int>(format.pixels));
        return 0;
    }
    const int w = format.width, h = format.height;
    const FrameFormat yuy2{PixelFormat::Yuy2, w, h, false};
    if (format.pixels == PixelFormat::Mjpeg) {
        if (capacity < JpegEncoder::MaxEncodedSize(w, h)) {
            TLOG_ERROR(kLog, "buffer of %zu bytes is short of the largest %dx%d JPEG", capacity, w, h);
            return 0;
        }
        yuy2_.resize(FrameSize(yuy2));
        RenderYuy2(frame, w, h, yuy2_.data());
        if (!jpeg_) jpeg_ = std::make_unique<JpegEncoder>();
        // MJPEG output is the YUY2 drawing encoded at quality 90; the return value is the encoded
        // size, or 0.
        return jpeg_->Encode(yuy2, yuy2_.data(), 90, dst, capacity);
    }
    const size_t bytes = FrameSize(format);
    if (capacity < bytes) {
        TLOG_ERROR(kLog, "buffer of %zu bytes is short of a %zu-byte frame", capacity, bytes);
        return 0;
    }
    if (format.pixels == PixelFormat::Yuy2) {
        RenderYuy2(frame, w, h, dst);
        return bytes;
    }
    yuy2_.resize(FrameSize(yuy2));
    RenderYuy2(frame, w, h, yuy2_.data());
    if (!converter_) converter_ = std::make_unique<FrameConverter>();
    // The other formats are converted from the YUY2 drawing, and the full frame size is returned
    // only if the conversion succeeds.
    return converter_->Convert(yuy2, yuy2_.data(), yuy2_.size(), format, dst) ? bytes : 0;
}

}  // namespace tarnelo
