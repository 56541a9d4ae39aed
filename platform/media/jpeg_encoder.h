// Encodes frames as baseline JFIF JPEG (full-range YCbCr) with libjpeg-turbo: the MJPEG of the virtual camera.
#ifndef TARNELO_PLATFORM_MEDIA_JPEG_ENCODER_H
#define TARNELO_PLATFORM_MEDIA_JPEG_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/frame_format.h"

namespace tarnelo {

// One encoder per thread: calls on one object must not overlap.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The most bytes Encode can write for a picture of this size.
    static size_t MaxEncodedSize(int width, int height);
    // Encodes a YUY2 (as 4:2:2), I420 or RGB24/RGB32 frame at quality 1..100 into dst; returns the bytes
    // written, 0 on failure (logged). capacity must be at least MaxEncodedSize.
    size_t Encode(const FrameFormat& in, const uint8_t* src, int quality, uint8_t* dst, size_t capacity);

private:
    void* handle_ = nullptr;
    std::vector<uint8_t> planes_;
};

}  // namespace tarnelo

#endif
