#include "media/jpeg_decoder.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include "log.h"
#include "media/yuv_range.h"

namespace tarnelo {
namespace {
constexpr const char* kLog = "jpeg";

}  // namespace

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()), damaged_(kLog, "MJPEG") {
    if (!handle_) TLOG_ERROR(kLog, "tjInitDecompress: %s", tjGetErrorStr2(nullptr));
}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(handle_);
}

// libturbojpeg 2.1 leaves a handle whose header read failed half way through the markers: every later call
// fails on the same marker. A fresh handle after any failure costs the broken frame only.
void JpegDecoder::Renew() {
    if (handle_) tjDestroy(handle_);
    handle_ = tjInitDecompress();
    if (!handle_) TLOG_ERROR(kLog, "tjInitDecompress: %s", tjGetErrorStr2(nullptr));
}

// Cameras send frames with small faults (a truncated scan, a stray marker); the picture is still worth
// showing, so a warning is not a failure.
bool JpegDecoder::Decoded(int result, const char* what) {
    if (result == 0) return true;
    if (tjGetErrorCode(handle_) == TJERR_WARNING) {
        TLOG_DEBUG(kLog, "%s: %s", what, tjGetErrorStr2(handle_));
        return true;
    }
    damaged_.Damaged("%s: %s", what, tjGetErrorStr2(handle_));
    return false;
}

bool JpegDecoder::ReadSize(const uint8_t* jpeg, size_t size, int* width, int* height) {
    int subsampling = 0, colorspace = 0;
    if (!handle_ || !jpeg || size == 0) return false;
    if (tjDecompressHeader3(handle_, jpeg, static_cast<unsigned long>(size), width, height, &subsampling,
                            &colorspace) == 0)
        return true;
    Renew();
    return false;
}

bool JpegDecoder::DecodeToPlanes(const uint8_t* jpeg, size_t size, int width, int height, int subsampling) {
    size_t total = 0;
    unsigned long sizes[3];
    for (int i = 0; i < 3; ++i) {
        strides_[i] = tjPlaneWidth(i, width, subsampling);
        sizes[i] = tjPlaneSizeYUV(i, width, strides_[i], height, subsampling);
        if (strides_[i] < 0 || sizes[i] == static_cast<unsigned long>(-1)) return false;
        total += sizes[i];
    }
    scratch_.resize(total);
    planes_[0] = scratch_.data();
    planes_[1] = planes_[0] + sizes[0];
    planes_[2] = planes_[1] + sizes[1];
    return Decoded(
        tjDecompressToYUVPlanes(handle_, jpeg, static_cast<unsigned long>(size), planes_, width, strides_, height, 0),
        "tjDecompressToYUVPlanes");
}

bool JpegDecoder::Decode(const uint8_t* jpeg, size_t size, const FrameFormat& out, uint8_t* dst) {
    if (!handle_) Renew();
    if (!handle_ || !dst) return false;
    if (!jpeg || size == 0) {
        damaged_.Damaged("an empty frame");
        return false;
    }
    const bool decoded = DecodeFrame(jpeg, size, out, dst);
    if (decoded)
        damaged_.Good();
    else
        Renew();  // whatever failed, the next frame starts on a handle in a known state
    return decoded;
}

bool JpegDecoder::DecodeFrame(const uint8_t* jpeg, size_t size, const FrameFormat& out, uint8_t* dst) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle_, jpeg, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0) {
        damaged_.Damaged("JPEG header: %s", tjGetErrorStr2(handle_));
        return false;
    }
    if (width != out.width || height != out.height) {
        damaged_.Damaged("JPEG picture is %dx%d, the stream says %dx%d", width, height, out.width, out.height);
        return false;
    }
    const auto bytes = static_cast<unsigned long>(size);
    const int w = width, h = height;
    if (out.pixels == PixelFormat::Rgb24 || out.pixels == PixelFormat::Rgb32) {
        int format = out.pixels == PixelFormat::Rgb24 ? TJPF_BGR : TJPF_BGRX;
        // The chroma widened by repeating samples, as every YUV to RGB conversion of ours does. The inverse DCT
        // stays the accurate one: the fast one overflows beside sharp edges (black pixels by white text come out
        // white) at the qualities cameras send, and snapshots and recordings keep what the decode made.
        int flags = (out.bottomUp ? TJFLAG_BOTTOMUP : 0) | TJFLAG_FASTUPSAMPLE;
        return Decoded(tjDecompress2(handle_, jpeg, bytes, dst, w, RowBytes(out.pixels, w), h, format, flags),
                       "tjDecompress2");
    }
    if (out.pixels != PixelFormat::I420 && out.pixels != PixelFormat::Yuy2) {
        TLOG_ERROR(kLog, "cannot decode JPEG into pixel format %d", static_cast<int>(out.pixels));
        return false;
    }
    const bool planar = subsampling == TJSAMP_420 || subsampling == TJSAMP_422 || subsampling == TJSAMP_444;
    if (!planar) {
        // Rare layouts (grey, 4:4:0, 4:1:1) go through 32-bit RGB.
        scratch_.resize(static_cast<size_t>(w) * h * 4);
        if (!Decoded(tjDecompress2(handle_, jpeg, bytes, scratch_.data(), w, w * 4, h, TJPF_BGRX, 0), "tjDecompress2"))
            return false;
        if (out.pixels == PixelFormat::Yuy2) return libyuv::ARGBToYUY2(scratch_.data(), w * 4, dst, w * 2, w, h) == 0;
        uint8_t* u = dst + static_cast<size_t>(w) * h;
        uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
        return libyuv::ARGBToI420(scratch_.data(), w * 4, dst, w, u, w / 2, v, w / 2, w, h) == 0;
    }
    if (!DecodeToPlanes(jpeg, size, w, h, subsampling)) return false;
    const int cw = tjPlaneWidth(1, w, subsampling), ch = tjPlaneHeight(1, h, subsampling);
    FullToStudioRange(planes_[0], strides_[0], w, h, false);
    FullToStudioRange(planes_[1], strides_[1], cw, ch, true);
    FullToStudioRange(planes_[2], strides_[2], cw, ch, true);
    const uint8_t *y = planes_[0], *u = planes_[1], *v = planes_[2];
    const int ys = strides_[0], us = strides_[1], vs = strides_[2];
    int r = -1;
    if (out.pixels == PixelFormat::Yuy2) {
        if (subsampling == TJSAMP_420) r = libyuv::I420ToYUY2(y, ys, u, us, v, vs, dst, w * 2, w, h);
        if (subsampling == TJSAMP_422) r = libyuv::I422ToYUY2(y, ys, u, us, v, vs, dst, w * 2, w, h);
        if (subsampling == TJSAMP_444) {
            // 4:4:4 has no direct route to YUY2; halve the chroma first.
            std::vector<uint8_t> half(static_cast<size_t>((w + 1) / 2) * h * 2);
            uint8_t* hu = half.data();
            uint8_t* hv = hu + static_cast<size_t>((w + 1) / 2) * h;
            libyuv::ScalePlane(u, us, w, h, hu, (w + 1) / 2, (w + 1) / 2, h, libyuv::kFilterBox);
            libyuv::ScalePlane(v, vs, w, h, hv, (w + 1) / 2, (w + 1) / 2, h, libyuv::kFilterBox);
            r = libyuv::I422ToYUY2(y, ys, hu, (w + 1) / 2, hv, (w + 1) / 2, dst, w * 2, w, h);
        }
    } else {
        uint8_t* du = dst + static_cast<size_t>(w) * h;
        uint8_t* dv = du + static_cast<size_t>(w / 2) * (h / 2);
        if (subsampling == TJSAMP_420) r = libyuv::I420Copy(y, ys, u, us, v, vs, dst, w, du, w / 2, dv, w / 2, w, h);
        if (subsampling == TJSAMP_422) r = libyuv::I422ToI420(y, ys, u, us, v, vs, dst, w, du, w / 2, dv, w / 2, w, h);
        if (subsampling == TJSAMP_444) r = libyuv::I444ToI420(y, ys, u, us, v, vs, dst, w, du, w / 2, dv, w / 2, w, h);
    }
    if (r != 0) TLOG_ERROR(kLog, "libyuv could not convert the decoded JPEG planes");
    return r == 0;
}

}  // namespace tarnelo
