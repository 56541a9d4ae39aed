#include "media/h264_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv.h>

#include <cstring>

#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "media";

}  // namespace

bool H264FrameDecoder::Available() { return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr; }

H264FrameDecoder::H264FrameDecoder() : damaged_(kLog, "H.264") {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return;
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) return;
    // A camera's stream: each access unit gives its picture at once, on the calling thread.
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_count = 1;
    if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
        TLOG_ERROR(kLog, "the H.264 decoder does not open");
        context_.reset();
    }
}

H264FrameDecoder::~H264FrameDecoder() = default;

bool H264FrameDecoder::Decode(const uint8_t* data, size_t size, int width, int height, uint8_t* dst) {
    if (!context_ || !frame_ || !packet_ || !data || size == 0 || size > INT32_MAX) return false;
    // libavcodec's bit reader may read a little past the data: it gets a zero-padded copy, not the camera's
    // buffer, which may end right after the frame.
    padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), data, size);
    std::memset(padded_.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet_.get());
    packet_->data = padded_.data();
    packet_->size = static_cast<int>(size);
    int r = avcodec_send_packet(context_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    if (r < 0) {
        // The decoder stays usable: the next access unit decodes from the pictures it holds (concealed where
        // they referred to the broken one, until the next key frame).
        damaged_.Damaged("%zu bytes that do not decode", size);
        return false;
    }
    bool got = false;
    // The newest picture wins; with low delay there is one per access unit.
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
        got = false;
        const bool planar420 = frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P;
        if (!planar420 || frame_->width != width || frame_->height != height) {
            damaged_.Damaged("a picture of %dx%d (format %d) where %dx%d I420 was expected", frame_->width,
                             frame_->height, frame_->format, width, height);
        } else {
            const int cw = (width + 1) / 2, ch = (height + 1) / 2;
            uint8_t* u = dst + static_cast<size_t>(width) * height;
            uint8_t* v = u + static_cast<size_t>(cw) * ch;
            got = libyuv::I420Copy(frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                                   frame_->data[2], frame_->linesize[2], dst, width, u, cw, v, cw, width, height) == 0;
        }
        av_frame_unref(frame_.get());
    }
    if (got) damaged_.Good();
    return got;
}

}  // namespace tarnelo
