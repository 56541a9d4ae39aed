// Owners of FFmpeg's objects: each one frees its object with FFmpeg's own call for it. A plain pointer to one
// of these types is a borrow.
#ifndef TARNELO_PLATFORM_MEDIA_AV_PTR_H
#define TARNELO_PLATFORM_MEDIA_AV_PTR_H

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tarnelo {

struct AvDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    // Not its I/O context (pb), which its user owns: detached first.
    void operator()(AVFormatContext* context) const {
        context->pb = nullptr;
        avformat_free_context(context);
    }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using AvFormatContextPtr = std::unique_ptr<AVFormatContext, AvDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvDeleter>;

}  // namespace tarnelo

#endif
