// Converts a frame between the pixel formats the filters meet, at the same size, with libyuv (and
// libjpeg-turbo for MJPEG input, libavcodec for H.264).
#ifndef TARNELO_PLATFORM_MEDIA_FRAME_CONVERTER_H
#define TARNELO_PLATFORM_MEDIA_FRAME_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/frame_format.h"

namespace tarnelo {

class H264FrameDecoder;
class JpegDecoder;

// One converter per streaming thread: calls on one object must not overlap.
class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Whether Convert handles this pair: YUY2, RGB24, RGB32, I420, MJPEG or H.264 in; YUY2, RGB24, RGB32 or I420
    // out; the same width and height on both sides.
    static bool CanConvert(const FrameFormat& in, const FrameFormat& out);
    // src holds srcBytes (at least FrameSize(in) for uncompressed input); dst holds FrameSize(out).
    // False (logged) for a pair it cannot convert, short input, or broken MJPEG or H.264.
    bool Convert(const FrameFormat& in, const uint8_t* src, size_t srcBytes, const FrameFormat& out, uint8_t* dst);

private:
    std::unique_ptr<JpegDecoder> jpeg_;
    std::unique_ptr<H264FrameDecoder> h264_;  // the stream's decoder: an H.264 frame needs the ones before it
    std::vector<uint8_t> decoded_;
    std::vector<uint8_t> strip_;
};

}  // namespace tarnelo

#endif
