/*
 * Converts one frame of a given size between pixel formats, either through libyuv or by handing
 * compressed input to a decoder. Convert first checks the pair with CanConvert. MJPEG then goes to
 * a JpegDecoder, and H.264 to an H264FrameDecoder; each is created on first use and kept for later
 * frames. The same format on both sides is copied, flipping rows when RGB orientation differs.
 * Every other pair is a libyuv call picked by a switch, and a few of those pass through the strip_
 * scratch. jpeg_, h264_, decoded_ and strip_ persist between calls, so calls on one object must
 * not overlap.
 */
#include "media/frame_converter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <libyuv.h>

#include "log.h"
#include "media/h264_decoder.h"
#include "media/jpeg_decoder.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "convert";
// Rows converted through the 32-bit scratch at a time: small enough to stay in cache.
constexpr int kStripRows = 16;

// The top row of a packed frame and the signed step to the next row down the picture.
struct Rows {
    uint8_t* top;
    int stride;
};

// For bottom-up RGB, top points at the last row in memory and stride is negative, so stepping down
// the picture walks backwards. Example: Rgb24 3x2 gives stride 12, top = base+12, step -12. YUY2
// and I420 ignore bottomUp.
Rows RowsOf(const FrameFormat& f, const uint8_t* base) {
    int stride = RowBytes(f.pixels, f.width);
    auto* p = const_cast<uint8_t*>(base);
    if (f.bottomUp && (f.pixels == PixelFormat::Rgb24 || f.pixels == PixelFormat::Rgb32))
        return {p + static_cast<ptrdiff_t>(f.height - 1) * stride, -stride};
    return {p, stride};
}

struct Planes {
    uint8_t *y, *u, *v;
    int ys, cs;
};

// I420 layout: the Y plane, then U and V, with chroma rounded up. Example 640x480: cs=320, u at
// 307200, v at 307200+320*240. Packed formats get meaningless planes; the switch reads them only
// for I420 sides.
Planes PlanesOf(const FrameFormat& f, const uint8_t* base) {
    auto* y = const_cast<uint8_t*>(base);
    int cs = (f.width + 1) / 2;
    uint8_t* u = y + static_cast<size_t>(f.width) * f.height;
    uint8_t* v = u + static_cast<size_t>(cs) * ((f.height + 1) / 2);
    return {y, u, v, f.width, cs};
}

// A libyuv conversion between two packed formats: source rows, stride, destination rows, stride, size.
using PackedConversion = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

// For pairs libyuv has no direct route between: strips through 32-bit RGB that stay in cache.
int ThroughArgbStrips(PackedConversion toArgb, PackedConversion fromArgb, Rows s, Rows d, int w, int h,
                      std::vector<uint8_t>& strip) {
    // One strip of 16 rows of 32-bit pixels; w=640 needs 40960 bytes, reused across frames. The
    // loop stops at the first non-zero libyuv result.
    strip.resize(static_cast<size_t>(w) * 4 * kStripRows);
    int r = 0;
    for (int y0 = 0; y0 < h && r == 0; y0 += kStripRows) {
        // The last strip may be short: h=100 runs six strips of 16, then one of 4 at y0=96.
        int n = std::min(kStripRows, h - y0);
        r = toArgb(s.top + static_cast<ptrdiff_t>(y0) * s.stride, s.stride, strip.data(), w * 4, w, n);
        if (r == 0) r = fromArgb(strip.data(), w * 4, d.top + static_cast<ptrdiff_t>(y0) * d.stride, d.stride, w, n);
    }
    return r;
}

// YUY2 to RGB24 has no direct route in libyuv either: strips split into 4:2:2 planes, which convert straight
// to packed 24 bits in one step (the same arithmetic as through 32-bit RGB, with one pass less).
int Yuy2ToRgb24Strips(Rows s, Rows d, int w, int h, std::vector<uint8_t>& strip) {
    // Scratch holds Y (w*16), then U and V (cw*16 each); w=640 gives cw=320 and 20480 bytes in
    // all.
    const int cw = (w + 1) / 2;
    strip.resize(static_cast<size_t>(w + 2 * cw) * kStripRows);
    uint8_t* y = strip.data();
    uint8_t* u = y + static_cast<size_t>(w) * kStripRows;
    uint8_t* v = u + static_cast<size_t>(cw) * kStripRows;
    int r = 0;
    for (int y0 = 0; y0 < h && r == 0; y0 += kStripRows) {
        int n = std::min(kStripRows, h - y0);
        r = libyuv::YUY2ToI422(s.top + static_cast<ptrdiff_t>(y0) * s.stride, s.stride, y, w, u, cw, v, cw, w, n);
        if (r == 0)
            r = libyuv::I422ToRGB24(y, w, u, cw, v, cw, d.top + static_cast<ptrdiff_t>(y0) * d.stride, d.stride, w, n);
    }
    return r;
}

bool IsInput(PixelFormat p) {
    return p == PixelFormat::Yuy2 || p == PixelFormat::Rgb24 || p == PixelFormat::Rgb32 || p == PixelFormat::I420 ||
           p == PixelFormat::Mjpeg || p == PixelFormat::H264;
}
bool IsOutput(PixelFormat p) {
    return p == PixelFormat::Yuy2 || p == PixelFormat::Rgb24 || p == PixelFormat::Rgb32 || p == PixelFormat::I420;
}

}  // namespace

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

// No scaling, so sizes must match; validity rejects, for example, odd-width YUY2 or out-of-range
// sizes.
bool FrameConverter::CanConvert(const FrameFormat& in, const FrameFormat& out) {
    if (!IsInput(in.pixels) || !IsOutput(out.pixels)) return false;
    if (in.width != out.width || in.height != out.height) return false;
    return IsValidFrameFormat(in) && IsValidFrameFormat(out);
}

bool FrameConverter::Convert(const FrameFormat& in, const uint8_t* src, size_t srcBytes, const FrameFormat& out,
                             uint8_t* dst) {
    // Fails before any decoder is created or any byte read.
    if (!CanConvert(in, out) || !src || !dst) {
        TLOG_ERROR(kLog, "no conversion from pixel format %d %dx%d to %d %dx%d", static_cast<int>(in.pixels), in.width,
                   in.height, static_cast<int>(out.pixels), out.width, out.height);
        return false;
    }
    if (in.pixels == PixelFormat::Mjpeg) {
        if (!jpeg_) jpeg_ = std::make_unique<JpegDecoder>();
        return jpeg_->Decode(src, srcBytes, out, dst);
    }
    if (in.pixels == PixelFormat::H264) {
        // The decoder persists, because each access unit decodes against the pictures before it.
        if (!h264_) h264_ = std::make_unique<H264FrameDecoder>();
        const FrameFormat picture{PixelFormat::I420, in.width, in.height, false};
        // I420 output takes the decoded picture straight into dst.
        if (out.pixels == PixelFormat::I420) return h264_->Decode(src, srcBytes, in.width, in.height, dst);
        // Otherwise decode into decoded_ (exactly FrameSize(picture) bytes, so the size check
        // passes), then recurse as an I420 to out conversion.
        decoded_.resize(FrameSize(picture));
        return h264_->Decode(src, srcBytes, in.width, in.height, decoded_.data()) &&
               Convert(picture, decoded_.data(), decoded_.size(), out, dst);
    }
    // Only uncompressed input reaches here; extra bytes beyond FrameSize(in) are ignored.
    if (srcBytes < FrameSize(in)) {
        TLOG_ERROR(kLog, "frame of %zu bytes is shorter than %zu", srcBytes, FrameSize(in));
        return false;
    }
    const int w = in.width, h = in.height;
    if (in.pixels == out.pixels) {
        // I420 has no orientation, and matching orientation means identical bytes, so one memcpy
        // of the whole frame suffices.
        if (in.pixels == PixelFormat::I420 || in.bottomUp == out.bottomUp) {
            std::memcpy(dst, src, FrameSize(in));
            return true;
        }
        // RGB with opposite orientation: one stride is negative, so CopyPlane reverses the row
        // order, padding included.
        Rows s = RowsOf(in, src), d = RowsOf(out, dst);
        libyuv::CopyPlane(s.top, s.stride, d.top, d.stride, RowBytes(in.pixels, w), h);
        return true;
    }

    // Stays -1 unless a branch below runs, which then reports failure.
    int r = -1;
    const Rows s = RowsOf(in, src), d = RowsOf(out, dst);
    const Planes sp = PlanesOf(in, src), dp = PlanesOf(out, dst);
    using P = PixelFormat;
    switch (in.pixels) {
        case P::Yuy2:
            if (out.pixels == P::Rgb32) r = libyuv::YUY2ToARGB(s.top, s.stride, d.top, d.stride, w, h);
            if (out.pixels == P::I420)
                r = libyuv::YUY2ToI420(s.top, s.stride, dp.y, dp.ys, dp.u, dp.cs, dp.v, dp.cs, w, h);
            // No direct libyuv route, so it goes through 4:2:2 planes in strips.
            if (out.pixels == P::Rgb24) r = Yuy2ToRgb24Strips(s, d, w, h, strip_);
            break;
        case P::I420:
            if (out.pixels == P::Rgb24)
                r = libyuv::I420ToRGB24(sp.y, sp.ys, sp.u, sp.cs, sp.v, sp.cs, d.top, d.stride, w, h);
            if (out.pixels == P::Rgb32)
                r = libyuv::I420ToARGB(sp.y, sp.ys, sp.u, sp.cs, sp.v, sp.cs, d.top, d.stride, w, h);
            if (out.pixels == P::Yuy2)
                r = libyuv::I420ToYUY2(sp.y, sp.ys, sp.u, sp.cs, sp.v, sp.cs, d.top, d.stride, w, h);
            break;
        case P::Rgb24:
            if (out.pixels == P::Rgb32) r = libyuv::RGB24ToARGB(s.top, s.stride, d.top, d.stride, w, h);
            if (out.pixels == P::I420)
                r = libyuv::RGB24ToI420(s.top, s.stride, dp.y, dp.ys, dp.u, dp.cs, dp.v, dp.cs, w, h);
            if (out.pixels == P::Yuy2)
                r = ThroughArgbStrips(libyuv::RGB24ToARGB, libyuv::ARGBToYUY2, s, d, w, h, strip_);
            break;
        case P::Rgb32:
            if (out.pixels == P::Rgb24) r = libyuv::ARGBToRGB24(s.top, s.stride, d.top, d.stride, w, h);
            if (out.pixels == P::I420)
                r = libyuv::ARGBToI420(s.top, s.stride, dp.y, dp.ys, dp.u, dp.cs, dp.v, dp.cs, w, h);
            if (out.pixels == P::Yuy2) r = libyuv::ARGBToYUY2(s.top, s.stride, d.top, d.stride, w, h);
            break;
        default: break;
    }
    if (r != 0)
        TLOG_ERROR(kLog, "libyuv failed converting %d to %d", static_cast<int>(in.pixels),
                   static_cast<int>(out.pixels));
    return r == 0;
}

}  // namespace tarnelo
