// The media code's converter and JPEG encoder for a build without libyuv and libjpeg-turbo (none is built
// for Windows here): YUY2 to RGB24 or RGB32 only, the pictures the camera filter offers besides YUY2, and no
// JPEG at all.
#include <algorithm>
#include <cmath>

#include "log.h"
#include "media/frame_converter.h"
#include "media/jpeg_encoder.h"

namespace tarnelo {

class JpegDecoder {};
class H264FrameDecoder {};

namespace {

constexpr const char* kLog = "media";

uint8_t Clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// BT.601, studio range: one pixel's B, G, R.
void ToBgr(int y, int u, int v, uint8_t* bgr) {
    const double c = 1.164383 * (y - 16), d = u - 128, e = v - 128;
    bgr[0] = Clamp8(c + 2.017232 * d);
    bgr[1] = Clamp8(c - 0.391762 * d - 0.812968 * e);
    bgr[2] = Clamp8(c + 1.596027 * e);
}

}  // namespace

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

bool FrameConverter::CanConvert(const FrameFormat& in, const FrameFormat& out) {
    return in.pixels == PixelFormat::Yuy2 && (out.pixels == PixelFormat::Rgb24 || out.pixels == PixelFormat::Rgb32) &&
           in.width == out.width && in.height == out.height && IsValidFrameFormat(in);
}

bool FrameConverter::Convert(const FrameFormat& in, const uint8_t* src, size_t srcBytes, const FrameFormat& out,
                             uint8_t* dst) {
    if (!CanConvert(in, out) || srcBytes < FrameSize(in)) {
        TLOG_ERROR(kLog, "cannot convert pixel format %d to %d in this build", static_cast<int>(in.pixels),
                   static_cast<int>(out.pixels));
        return false;
    }
    const int pixelBytes = out.pixels == PixelFormat::Rgb24 ? 3 : 4;
    const int inRow = RowBytes(in.pixels, in.width), outRow = RowBytes(out.pixels, out.width);
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * inRow;
        uint8_t* d = dst + static_cast<size_t>(out.bottomUp ? out.height - 1 - y : y) * outRow;
        for (int x = 0; x < in.width; x += 2, s += 4) {
            ToBgr(s[0], s[1], s[3], d + x * pixelBytes);
            ToBgr(s[2], s[1], s[3], d + (x + 1) * pixelBytes);
            if (pixelBytes == 4) d[x * 4 + 3] = d[x * 4 + 7] = 255;
        }
        std::fill(d + in.width * pixelBytes, d + outRow, uint8_t{0});
    }
    return true;
}

JpegEncoder::JpegEncoder() = default;
JpegEncoder::~JpegEncoder() = default;

size_t JpegEncoder::MaxEncodedSize(int, int) { return 0; }

size_t JpegEncoder::Encode(const FrameFormat&, const uint8_t*, int, uint8_t*, size_t) {
    TLOG_ERROR(kLog, "no JPEG encoder in this build");
    return 0;
}

}  // namespace tarnelo
