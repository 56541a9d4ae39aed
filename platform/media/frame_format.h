// The layout of one uncompressed (or MJPEG) video frame in memory, as the media engines see it.
#ifndef TARNELO_PLATFORM_MEDIA_FRAME_FORMAT_H
#define TARNELO_PLATFORM_MEDIA_FRAME_FORMAT_H

#include <cstddef>
#include <cstdint>

#include <guiddef.h>

// H.264 video, one access unit per sample (the FourCC subtype "H264"); the public headers have the other
// subtypes.
TARNELO_GUID(MEDIASUBTYPE_H264, 0x34363248, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

namespace tarnelo {

enum class PixelFormat { Unknown, Yuy2, Rgb24, Rgb32, I420, Mjpeg, H264 };

// RGB frames are DIBs: rows padded to 4 bytes, bottom-up unless bottomUp is false. YUY2 and I420 are
// always top-down, as the bitmap header of a YUV type means top-down whatever the sign of its height.
struct FrameFormat {
    PixelFormat pixels = PixelFormat::Unknown;
    int width = 0;
    int height = 0;  // rows, always positive
    bool bottomUp = true;

    bool operator==(const FrameFormat&) const = default;
};

// Bytes between the starts of two rows of the first plane.
int RowBytes(PixelFormat pixels, int width);
// Bytes of one frame; 0 for MJPEG and H.264, whose size varies, and for what is not a frame format.
size_t FrameSize(const FrameFormat& format);
// A width and height the formats can hold: positive, even for the subsampled ones, within 16384.
bool IsValidFrameFormat(const FrameFormat& format);

// The pixel format of a video subtype, Unknown for others.
PixelFormat PixelFormatOfSubtype(REFGUID subtype);
const GUID& SubtypeOfPixelFormat(PixelFormat pixels);
// Whether frames of this format are compressed, of varying size.
inline bool IsCompressed(PixelFormat pixels) { return pixels == PixelFormat::Mjpeg || pixels == PixelFormat::H264; }
// The frame a bitmap header describes, given its subtype (biHeight's sign orients RGB only).
FrameFormat FrameFormatOf(REFGUID subtype, long biWidth, long biHeight);

}  // namespace tarnelo

#endif
