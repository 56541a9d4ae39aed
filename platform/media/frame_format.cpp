/*
 * Computes row and frame byte sizes, checks that a frame's dimensions are usable, maps DirectShow
 * media subtypes to and from PixelFormat, and builds a FrameFormat from the width and signed
 * height of a bitmap header.
 */
#include "media/frame_format.h"

#include <dshow.h>

namespace tarnelo {

int RowBytes(PixelFormat pixels, int width) {
    switch (pixels) {
        case PixelFormat::Yuy2: return width * 2;
        // DIB rows round up to 4 bytes: width 5 gives 15 bytes, padded to 16.
        case PixelFormat::Rgb24: return (width * 3 + 3) & ~3;
        case PixelFormat::Rgb32: return width * 4;
        // For I420 this is the stride of the Y plane; the chroma planes use (width+1)/2.
        case PixelFormat::I420: return width;
        // Compressed and unknown formats have no row size.
        default: return 0;
    }
}

size_t FrameSize(const FrameFormat& f) {
    if (f.width <= 0 || f.height <= 0) return 0;
    size_t rows = static_cast<size_t>(f.height);
    switch (f.pixels) {
        case PixelFormat::Yuy2:
        case PixelFormat::Rgb24:
        case PixelFormat::Rgb32: return static_cast<size_t>(RowBytes(f.pixels, f.width)) * rows;
        case PixelFormat::I420: {
            // Y plane plus two quarter-size chroma planes: 640x480 gives 307200 + 2*320*240 =
            // 460800 bytes.
            size_t cw = (static_cast<size_t>(f.width) + 1) / 2, ch = (rows + 1) / 2;
            return static_cast<size_t>(f.width) * rows + 2 * cw * ch;
        }
        default: return 0;
    }
}

bool IsValidFrameFormat(const FrameFormat& f) {
    if (f.pixels == PixelFormat::Unknown) return false;
    if (f.width <= 0 || f.height <= 0 || f.width > 16384 || f.height > 16384) return false;
    // YUY2 stores pixels in horizontal pairs; I420 subsamples chroma both ways, so both dimensions
    // must be even.
    if (f.pixels == PixelFormat::Yuy2 && f.width % 2) return false;
    if (f.pixels == PixelFormat::I420 && (f.width % 2 || f.height % 2)) return false;
    return true;
}

PixelFormat PixelFormatOfSubtype(REFGUID subtype) {
    if (subtype == MEDIASUBTYPE_YUY2) return PixelFormat::Yuy2;
    if (subtype == MEDIASUBTYPE_RGB24) return PixelFormat::Rgb24;
    if (subtype == MEDIASUBTYPE_RGB32) return PixelFormat::Rgb32;
    if (subtype == MEDIASUBTYPE_I420) return PixelFormat::I420;
    if (subtype == MEDIASUBTYPE_MJPG) return PixelFormat::Mjpeg;
    if (subtype == MEDIASUBTYPE_H264) return PixelFormat::H264;
    return PixelFormat::Unknown;
}

const GUID& SubtypeOfPixelFormat(PixelFormat pixels) {
    switch (pixels) {
        case PixelFormat::Yuy2: return MEDIASUBTYPE_YUY2;
        case PixelFormat::Rgb24: return MEDIASUBTYPE_RGB24;
        case PixelFormat::Rgb32: return MEDIASUBTYPE_RGB32;
        case PixelFormat::I420: return MEDIASUBTYPE_I420;
        case PixelFormat::Mjpeg: return MEDIASUBTYPE_MJPG;
        case PixelFormat::H264: return MEDIASUBTYPE_H264;
        // Unknown and anything else map to GUID_NULL.
        default: return GUID_NULL;
    }
}

FrameFormat FrameFormatOf(REFGUID subtype, long biWidth, long biHeight) {
    FrameFormat f;
    f.pixels = PixelFormatOfSubtype(subtype);
    f.width = static_cast<int>(biWidth);
    // A negative height means top-down RGB, with its magnitude as the row count: Rgb24 with -480
    // gives height 480 and bottomUp false, while +480 gives bottomUp true. YUY2 is top-down for
    // either sign.
    f.height = static_cast<int>(biHeight < 0 ? -biHeight : biHeight);
    bool rgb = f.pixels == PixelFormat::Rgb24 || f.pixels == PixelFormat::Rgb32;
    f.bottomUp = rgb && biHeight > 0;
    return f;
}

}  // namespace tarnelo
