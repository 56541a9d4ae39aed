/*
 * Compresses frames to JPEG through one libjpeg-turbo compressor handle that each object creates
 * once and reuses. YUY2 and I420 frames are first copied into the planes_ scratch buffer (reused
 * across calls), expanded there from studio to full range with StudioToFullRange, and passed as
 * separate planes; RGB frames go straight to tjCompress2. Output is written only into the caller's
 * buffer (TJFLAG_NOREALLOC), so Encode checks the capacity against MaxEncodedSize before
 * compressing.
 */
#include "media/jpeg_encoder.h"

#include <algorithm>

#include <libyuv.h>
#include <turbojpeg.h>

#include "log.h"
#include "media/yuv_range.h"

namespace tarnelo {
namespace {
constexpr const char* kLog = "jpeg";
}

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {
    if (!handle_) TLOG_ERROR(kLog, "tjInitCompress: %s", tjGetErrorStr2(nullptr));
}

JpegEncoder::~JpegEncoder() {
    if (handle_) tjDestroy(handle_);
}

size_t JpegEncoder::MaxEncodedSize(int width, int height) {
    // Encode never samples chroma more finely than 4:2:2.
    unsigned long n = tjBufSize(width, height, TJSAMP_422);
    // tjBufSize reports a size it cannot handle as (unsigned long)-1; that becomes 0 here.
    return n == static_cast<unsigned long>(-1) ? 0 : static_cast<size_t>(n);
}

size_t JpegEncoder::Encode(const FrameFormat& in, const uint8_t* src, int quality, uint8_t* dst, size_t capacity) {
    if (!handle_ || !src || !dst || !IsValidFrameFormat(in)) return 0;
    const int w = in.width, h = in.height;
    // With TJFLAG_NOREALLOC the library cannot grow dst, so the worst case for this size must fit
    // before any work starts.
    if (capacity < MaxEncodedSize(w, h)) {
        TLOG_ERROR(kLog, "JPEG output buffer of %zu bytes is too small for %dx%d", capacity, w, h);
        return 0;
    }
    // Out-of-range qualities are pulled in rather than rejected: 0 becomes 1 and 150 becomes 100.
    quality = std::clamp(quality, 1, 100);
    unsigned char* out = dst;
    unsigned long outSize = static_cast<unsigned long>(capacity);
    const int flags = TJFLAG_NOREALLOC;
    int r = -1;
    switch (in.pixels) {
        case PixelFormat::Yuy2: {
            const int cw = w / 2;
            // The I422 layout is Y at w*h, then U and V at (w/2)*h each, w*h*2 bytes in all. For
            // 640x480 that is 307200 + 153600 + 153600 = 614400.
            planes_.resize(static_cast<size_t>(w) * h * 2);
            uint8_t* y = planes_.data();
            uint8_t* u = y + static_cast<size_t>(w) * h;
            uint8_t* v = u + static_cast<size_t>(cw) * h;
            libyuv::YUY2ToI422(src, w * 2, y, w, u, cw, v, cw, w, h);
            StudioToFullRange(y, w, w, h, false);
            StudioToFullRange(u, cw, cw, h, true);
            StudioToFullRange(v, cw, cw, h, true);
            const unsigned char* planes[3] = {y, u, v};
            int strides[3] = {w, cw, cw};
            r = tjCompressFromYUVPlanes(handle_, planes, w, strides, h, TJSAMP_422, &out, &outSize, quality, flags);
            break;
        }
        case PixelFormat::I420: {
            const int cw = w / 2;
            // The frame is copied because StudioToFullRange rewrites the planes in place and src
            // is const. In I420 the chroma planes have only h/2 rows.
            planes_.assign(src, src + FrameSize(in));
            uint8_t* y = planes_.data();
            uint8_t* u = y + static_cast<size_t>(w) * h;
            uint8_t* v = u + static_cast<size_t>(cw) * (h / 2);
            StudioToFullRange(y, w, w, h, false);
            StudioToFullRange(u, cw, cw, h / 2, true);
            StudioToFullRange(v, cw, cw, h / 2, true);
            const unsigned char* planes[3] = {y, u, v};
            int strides[3] = {w, cw, cw};
            r = tjCompressFromYUVPlanes(handle_, planes, w, strides, h, TJSAMP_420, &out, &outSize, quality, flags);
            break;
        }
        case PixelFormat::Rgb24:
        case PixelFormat::Rgb32: {
            // RGB24 and RGB32 are read as BGR and BGRX byte order. Bottom-up frames are passed
            // through with TJFLAG_BOTTOMUP rather than flipped here.
            int format = in.pixels == PixelFormat::Rgb24 ? TJPF_BGR : TJPF_BGRX;
            r = tjCompress2(handle_, src, w, RowBytes(in.pixels, w), h, format, &out, &outSize, TJSAMP_420, quality,
                            flags | (in.bottomUp ? TJFLAG_BOTTOMUP : 0));
            break;
        }
        default: TLOG_ERROR(kLog, "cannot encode pixel format %d as JPEG", static_cast<int>(in.pixels)); return 0;
    }
    if (r != 0) {
        TLOG_ERROR(kLog, "JPEG encode: %s", tjGetErrorStr2(handle_));
        return 0;
    }
    // tjCompress2 and tjCompressFromYUVPlanes replace outSize with the number of bytes actually
    // written.
    return static_cast<size_t>(outSize);
}

}  // namespace tarnelo
