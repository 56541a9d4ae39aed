#include "media/avi_writer.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "log.h"
#include "media/sink_io.h"

namespace tarnelo {
namespace {
constexpr const char* kLog = "avi";
}

AviWriter::AviWriter() = default;

AviWriter::~AviWriter() {
    if (ctx_) Close();
}

void AviWriter::Discard() {
    if (ctx_) {
        ctx_->pb = nullptr;
        avformat_free_context(ctx_);
        ctx_ = nullptr;
    }
    av_packet_free(&packet_);
    io_.reset();
}

bool AviWriter::Open(ByteSink* sink, const FrameFormat& format, int64_t frameDuration) {
    RouteFfmpegLog();
    if (ctx_) {
        TLOG_ERROR(kLog, "AVI writer is already open");
        return false;
    }
    if (!sink || frameDuration <= 0 || !IsValidFrameFormat(format)) {
        TLOG_ERROR(kLog, "cannot write %dx%d pixel format %d every %lld00 ns as AVI", format.width, format.height,
                   static_cast<int>(format.pixels), static_cast<long long>(frameDuration));
        return false;
    }
    AVCodecID codec = AV_CODEC_ID_RAWVIDEO;
    uint32_t tag = 0;
    int bits = 0;
    switch (format.pixels) {
        case PixelFormat::Yuy2: tag = MKTAG('Y', 'U', 'Y', '2'); bits = 16; break;
        case PixelFormat::I420: tag = MKTAG('I', '4', '2', '0'); bits = 12; break;
        case PixelFormat::Rgb24: bits = 24; break;
        case PixelFormat::Rgb32: bits = 32; break;
        case PixelFormat::Mjpeg: codec = AV_CODEC_ID_MJPEG; tag = MKTAG('M', 'J', 'P', 'G'); bits = 24; break;
        default: return false;
    }

    int r = avformat_alloc_output_context2(&ctx_, nullptr, "avi", nullptr);
    if (r < 0 || !ctx_) {
        TLOG_ERROR(kLog, "AVI muxer: %s", FfmpegError(r).c_str());
        ctx_ = nullptr;
        return false;
    }
    io_ = std::make_unique<SinkIo>(sink);
    packet_ = av_packet_alloc();
    AVStream* st = avformat_new_stream(ctx_, nullptr);
    if (!io_->context() || !packet_ || !st) {
        TLOG_ERROR(kLog, "out of memory starting an AVI file");
        Discard();
        return false;
    }
    ctx_->pb = io_->context();
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec;
    par->codec_tag = tag;
    par->width = format.width;
    par->height = format.height;
    par->bits_per_coded_sample = bits;
    if (codec == AV_CODEC_ID_RAWVIDEO)
        par->format = format.pixels == PixelFormat::Yuy2    ? AV_PIX_FMT_YUYV422
                      : format.pixels == PixelFormat::I420  ? AV_PIX_FMT_YUV420P
                      : format.pixels == PixelFormat::Rgb24 ? AV_PIX_FMT_BGR24
                                                            : AV_PIX_FMT_BGRA;
    // One tick per frame: the AVI header's rate and scale say exactly the frame duration.
    AVRational tb;
    av_reduce(&tb.num, &tb.den, frameDuration, 10000000, INT32_MAX);
    st->time_base = tb;
    st->avg_frame_rate = av_inv_q(tb);
    st->r_frame_rate = st->avg_frame_rate;

    // Keep RGB as the DIB has it: bottom-up rows, positive height, no copy per frame.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    r = avformat_write_header(ctx_, &options);
    av_dict_free(&options);
    if (r < 0) {
        TLOG_ERROR(kLog, "AVI header: %s", FfmpegError(r).c_str());
        Discard();
        return false;
    }
    if (st->time_base.num != tb.num || st->time_base.den != tb.den)
        TLOG_WARNING(kLog, "AVI muxer changed the time base to %d/%d", st->time_base.num, st->time_base.den);
    format_ = format;
    frameBytes_ = FrameSize(format);
    next_ = 0;
    frames_ = 0;
    failed_ = false;
    return true;
}

bool AviWriter::WriteFrame(const uint8_t* data, size_t size, int64_t frameNumber) {
    if (!ctx_ || !data) return false;
    if (failed_) return false;
    if (frameNumber < 0) frameNumber = next_;
    if (frameNumber < next_) return true;  // two frames for one slot: keep the first
    if (frameBytes_ && size < frameBytes_) {
        TLOG_ERROR(kLog, "frame of %zu bytes, expected %zu", size, frameBytes_);
        return false;
    }
    const uint8_t* bytes = data;
    size_t length = frameBytes_ ? frameBytes_ : size;
    if ((format_.pixels == PixelFormat::Rgb24 || format_.pixels == PixelFormat::Rgb32) && !format_.bottomUp) {
        // AVI keeps RGB bottom-up.
        flip_.resize(length);
        size_t row = static_cast<size_t>(RowBytes(format_.pixels, format_.width));
        for (int y = 0; y < format_.height; ++y)
            std::memcpy(flip_.data() + (format_.height - 1 - y) * row, data + y * row, row);
        bytes = flip_.data();
    }
    // The muxer only reads the packet while writing it.
    av_packet_unref(packet_);
    packet_->data = const_cast<uint8_t*>(bytes);
    packet_->size = static_cast<int>(length);
    packet_->stream_index = 0;
    packet_->pts = packet_->dts = frameNumber;
    packet_->duration = 1;
    packet_->flags = AV_PKT_FLAG_KEY;
    int r = av_write_frame(ctx_, packet_);
    packet_->data = nullptr;
    packet_->size = 0;
    if (r < 0 || io_->failed()) {
        TLOG_ERROR(kLog, "AVI frame %lld: %s", static_cast<long long>(frameNumber),
                   io_->failed() ? "the output refused the data" : FfmpegError(r).c_str());
        failed_ = true;
        return false;
    }
    next_ = frameNumber + 1;
    ++frames_;
    return true;
}

bool AviWriter::Close() {
    if (!ctx_) return false;
    int r = av_write_trailer(ctx_);
    avio_flush(ctx_->pb);
    bool ok = r >= 0 && !io_->failed() && !failed_;
    if (!ok) TLOG_ERROR(kLog, "finishing the AVI file: %s", r < 0 ? FfmpegError(r).c_str() : "a write failed");
    Discard();
    return ok;
}

}  // namespace tarnelo
