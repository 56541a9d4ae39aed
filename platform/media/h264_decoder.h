// Decodes an H.264 stream (one access unit per frame, in order) with libavcodec into I420.
#ifndef TARNELO_PLATFORM_MEDIA_H264_DECODER_H
#define TARNELO_PLATFORM_MEDIA_H264_DECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/av_ptr.h"
#include "media/damaged_frames.h"

namespace tarnelo {

// One decoder per stream, on its streaming thread: each frame depends on the ones before it.
class H264FrameDecoder {
public:
    // Whether this machine's libavcodec decodes H.264.
    static bool Available();

    H264FrameDecoder();
    ~H264FrameDecoder();
    H264FrameDecoder(const H264FrameDecoder&) = delete;
    H264FrameDecoder& operator=(const H264FrameDecoder&) = delete;

    // Decodes one access unit into dst, a top-down I420 frame of width x height. False (logged) when the data
    // is broken (a run of broken units is logged once), gives no picture yet (nothing before the first key frame does)
    // or a picture of another size.
    bool Decode(const uint8_t* data, size_t size, int width, int height, uint8_t* dst);

private:
    AvCodecContextPtr context_;
    AvFramePtr frame_;
    AvPacketPtr packet_;
    std::vector<uint8_t> padded_;
    DamagedFrames damaged_;
};

}  // namespace tarnelo

#endif
