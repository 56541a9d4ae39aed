// Decodes JPEG (MJPEG frames) with libjpeg-turbo into the uncompressed frame formats.
#ifndef TARNELO_PLATFORM_MEDIA_JPEG_DECODER_H
#define TARNELO_PLATFORM_MEDIA_JPEG_DECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/damaged_frames.h"
#include "media/frame_format.h"

namespace tarnelo {

// One decoder per streaming thread: calls on one object must not overlap.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the picture size; false when the data is not a JPEG image.
    bool ReadSize(const uint8_t* jpeg, size_t size, int* width, int* height);
    // Decodes into dst (FrameSize(out) bytes) as YUY2, RGB24, RGB32 or I420. The picture must have the
    // size of out; false when it has not, or when the data is broken. A broken frame costs that frame only;
    // a run of them is logged once.
    bool Decode(const uint8_t* jpeg, size_t size, const FrameFormat& out, uint8_t* dst);

private:
    bool DecodeFrame(const uint8_t* jpeg, size_t size, const FrameFormat& out, uint8_t* dst);
    bool Decoded(int result, const char* what);
    void Renew();
    bool DecodeToPlanes(const uint8_t* jpeg, size_t size, int width, int height, int subsampling);

    void* handle_ = nullptr;
    std::vector<uint8_t> scratch_;
    uint8_t* planes_[3] = {};
    int strides_[3] = {};
    DamagedFrames damaged_;
};

}  // namespace tarnelo

#endif
