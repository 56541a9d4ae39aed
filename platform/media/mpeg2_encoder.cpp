/*
 * Encodes raw frames as MPEG-2 video into the "vob" muxer, whose writes reach a ByteSink through
 * SinkIo. Open configures the codec and muxer, writes the header and builds a pool of AVFrames.
 * Push takes a free frame and converts the input into it with libyuv. It then either encodes the
 * frame on the caller's thread (queueFrames 0) or queues it for the Run worker. mutex_ and
 * changed_ let Push and Run share free_, queue_, stopping_ and failed_; a failure on either side
 * sets failed_, and every later Push then returns false. Close stops and joins the worker, flushes
 * the encoder, writes the trailer and releases everything through Discard.
 */
#include "media/mpeg2_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}
#include <libyuv.h>

#include "log.h"
#include "media/sink_io.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "mpeg2";
// The video buffer the stream declares, in bits: room for a large intra frame at 1080p and low
// quantisers, so the program stream muxer's buffer model never underflows.
constexpr int kVbvBits = 16 * 1024 * 1024 * 8;
// The encoder wants a peak rate beside the buffer; set high enough never to force a coarser quantiser.
constexpr int64_t kMaxBitRate = 400'000'000;

}  // namespace

// Frame durations are in 100 ns units, so the target rate is 1e7 / frameDuration, or 30 when the
// duration is not positive. Each base rate is tried scaled by n/d with n from 1 to 4 and d from 1
// to 32. For example, 333333 gives a target of 30.00003: 30000/1001 misses by about 0.03, and 30/1
// wins by 0.00003.
void Mpeg2Encoder::NearestFrameRate(int64_t frameDuration, int* num, int* den) {
    static const int kBase[][2] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                   {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    const double target = frameDuration > 0 ? 1e7 / static_cast<double>(frameDuration) : 30.0;
    double best = -1;
    *num = 30;
    *den = 1;
    for (const auto& base : kBase)
        for (int n = 1; n <= 4; ++n)
            for (int d = 1; d <= 32; ++d) {
                // Fractions that are not in lowest terms repeat a rate already tried, so they are
                // skipped.
                if (std::gcd(n, d) != 1) continue;
                double rate = static_cast<double>(base[0]) * n / (static_cast<double>(base[1]) * d);
                double error = std::fabs(rate - target);
                // Only a gain of more than 1e-9 replaces the best candidate, so on a tie the first
                // one found is kept. For example, 30/1 from {30, 1} beats 60/2 from {60, 1}.
                if (best < 0 || error < best - 1e-9) {
                    best = error;
                    // The product is reduced by its gcd: {60000, 1001} with n=1 and d=2 gives
                    // 60000/2002, which becomes 30000/1001.
                    int64_t a = static_cast<int64_t>(base[0]) * n, b = static_cast<int64_t>(base[1]) * d;
                    int64_t g = std::gcd(a, b);
                    *num = static_cast<int>(a / g);
                    *den = static_cast<int>(b / g);
                }
            }
}

Mpeg2Encoder::Mpeg2Encoder() = default;

// Frees the pool even when no stream is open, which covers frames from a Reserve that no Open
// took.
Mpeg2Encoder::~Mpeg2Encoder() {
    if (codec_) Close();
    FreeFrames();
}

void Mpeg2Encoder::Unreserve() {
    // While a stream is open the pool is in use, so only reserved frames are freed.
    if (!codec_) FreeFrames();
}

void Mpeg2Encoder::FreeFrames() {
    frames_.clear();
    free_.clear();
    queue_.clear();
}

bool Mpeg2Encoder::MakeFrames(int width, int height, int count, bool touch) {
    // An existing pool of the same count and size is reused; this is how frames from Reserve carry
    // over into Open. Whether the earlier pool was touched does not matter here.
    if (static_cast<int>(frames_.size()) == count && !frames_.empty() && frames_[0]->width == width &&
        frames_[0]->height == height)
        return true;
    FreeFrames();
    for (int i = 0; i < count; ++i) {
        AvFramePtr owned(av_frame_alloc());
        AVFrame* f = owned.get();
        if (f) {
            f->format = AV_PIX_FMT_YUV420P;
            f->width = width;
            f->height = height;
        }
        // Planes are 32-byte aligned. On failure the partly built pool is dropped, so the lists
        // never hold a half-made set.
        if (!f || av_frame_get_buffer(f, 32) < 0) {
            TLOG_ERROR(kLog, "out of memory for the MPEG-2 frame queue");
            FreeFrames();
            return false;
        }
        // Writing zeros to every row makes the pages real now; the chroma planes have height/2
        // rows.
        if (touch)
            for (int p = 0; p < 3; ++p)
                std::memset(f->data[p], 0, static_cast<size_t>(f->linesize[p]) * (p ? height / 2 : height));
        frames_.push_back(std::move(owned));
        // frames_ owns each frame, and free_ holds a raw pointer to the same frame.
        free_.push_back(f);
    }
    return true;
}

bool Mpeg2Encoder::Reserve(const FrameFormat& input, int queueFrames) {
    // The pool holds queueFrames + 1 frames: queueFrames can wait for the encoder while Push fills
    // one more.
    if (codec_ || input.width <= 0 || input.height <= 0 || input.width % 2 || input.height % 2) return false;
    return MakeFrames(input.width, input.height, std::max(queueFrames, 0) + 1, true);
}

// Does not join worker_: Close joins it first, and the other callers run before the worker is
// started. mux_ is released before io_, whose context it uses as pb.
void Mpeg2Encoder::Discard() {
    FreeFrames();
    packet_.reset();
    codec_.reset();
    mux_.reset();
    io_.reset();
    sink_ = nullptr;
}

bool Mpeg2Encoder::Open(ByteSink* sink, const Mpeg2Settings& settings) {
    RouteFfmpegLog();
    if (codec_) {
        TLOG_ERROR(kLog, "MPEG-2 encoder is already open");
        return false;
    }
    const FrameFormat& in = settings.input;
    bool takes = in.pixels == PixelFormat::Yuy2 || in.pixels == PixelFormat::Rgb24 || in.pixels == PixelFormat::Rgb32 ||
                 in.pixels == PixelFormat::I420;
    // The quantiser range 2..31 is what the settings allow. Even dimensions are needed because the
    // encoder works in 4:2:0.
    if (!sink || !takes || !IsValidFrameFormat(in) || in.width % 2 || in.height % 2 || settings.frameDuration <= 0 ||
        settings.quality < 2 || settings.quality > 31 || settings.queueFrames < 0) {
        // The "00" after the duration turns 100 ns units into nanoseconds in the message: 333333
        // prints as 33333300 ns.
        TLOG_ERROR(kLog, "cannot encode %dx%d pixel format %d every %lld00 ns at quality %d", in.width, in.height,
                   static_cast<int>(in.pixels), static_cast<long long>(settings.frameDuration), settings.quality);
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!encoder) {
        TLOG_ERROR(kLog, "this FFmpeg has no MPEG-2 video encoder");
        return false;
    }
    settings_ = settings;
    codec_.reset(avcodec_alloc_context3(encoder));
    packet_.reset(av_packet_alloc());
    AVFormatContext* mux = nullptr;
    // The "vob" muxer writes an MPEG program stream.
    int r = avformat_alloc_output_context2(&mux, nullptr, "vob", nullptr);
    if (r >= 0) mux_.reset(mux);
    if (!codec_ || !packet_ || r < 0 || !mux_) {
        TLOG_ERROR(kLog, "starting the MPEG-2 stream: %s", r < 0 ? FfmpegError(r).c_str() : "out of memory");
        Discard();
        return false;
    }
    int num = 30, den = 1;
    NearestFrameRate(settings.frameDuration, &num, &den);
    codec_->width = in.width;
    codec_->height = in.height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is the inverse of the frame rate, so one tick is one frame and Push can use
    // the frame number as pts. For 30000/1001 fps the time base is 1001/30000.
    codec_->time_base = AVRational{den, num};
    codec_->framerate = AVRational{num, den};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    // QSCALE together with global_quality = FF_QP2LAMBDA * quality asks for a fixed quantiser
    // instead of a bit-rate target.
    codec_->flags |= AV_CODEC_FLAG_QSCALE;
    codec_->global_quality = FF_QP2LAMBDA * settings.quality;
    codec_->rc_buffer_size = kVbvBits;
    codec_->rc_max_rate = kMaxBitRate;
    codec_->thread_count = 1;
    // Some muxers want codec headers in extradata rather than in the stream; this one is asked.
    if (mux_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(codec_.get(), encoder, nullptr);
    if (r < 0) {
        TLOG_ERROR(kLog, "opening the MPEG-2 encoder for %dx%d at %d/%d fps: %s", in.width, in.height, num, den,
                   FfmpegError(r).c_str());
        Discard();
        return false;
    }
    io_ = std::make_unique<SinkIo>(sink);
    AVStream* st = avformat_new_stream(mux_.get(), nullptr);
    if (!io_->context() || !st || avcodec_parameters_from_context(st->codecpar, codec_.get()) < 0) {
        TLOG_ERROR(kLog, "out of memory starting the MPEG-2 stream");
        Discard();
        return false;
    }
    // The muxer sizes its buffers from the encoder's declared buffer.
    for (int i = 0; i < codec_->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = codec_->coded_side_data[i];
        uint8_t* copy = av_stream_new_side_data(st, sd.type, sd.size);
        if (copy) std::memcpy(copy, sd.data, sd.size);
    }
    // The muxer may change the stream time base in write_header, which is why Encode rescales each
    // packet from the codec's time base.
    st->time_base = codec_->time_base;
    st->avg_frame_rate = codec_->framerate;
    mux_->pb = io_->context();
    // Every packet to the sink as it is made: a stream cut short keeps all but its last frame.
    mux_->flush_packets = 1;
    r = avformat_write_header(mux_.get(), nullptr);
    if (r < 0) {
        TLOG_ERROR(kLog, "MPEG program stream header: %s", FfmpegError(r).c_str());
        Discard();
        return false;
    }

    // Called after the header, so a matching reserved pool is reused as it is. Otherwise new
    // frames are made untouched.
    if (!MakeFrames(in.width, in.height, std::max(settings.queueFrames, 0) + 1, false)) {
        Discard();
        return false;
    }
    next_ = 0;
    pushed_ = 0;
    stopping_ = false;
    failed_ = false;
    sink_ = sink;
    lastSync_ = std::chrono::steady_clock::now();
    // The worker starts only when there is a queue; with queueFrames 0, Push encodes on the
    // caller's thread.
    if (settings.queueFrames > 0) worker_ = std::thread(&Mpeg2Encoder::Run, this);
    return true;
}

bool Mpeg2Encoder::ConvertInto(AVFrame* f, const uint8_t* data) {
    const FrameFormat& in = settings_.input;
    const int w = in.width, h = in.height;
    uint8_t *y = f->data[0], *u = f->data[1], *v = f->data[2];
    const int ys = f->linesize[0], us = f->linesize[1], vs = f->linesize[2];
    int stride = RowBytes(in.pixels, w);
    const uint8_t* top = data;
    if (in.bottomUp && (in.pixels == PixelFormat::Rgb24 || in.pixels == PixelFormat::Rgb32)) {
        // For a bottom-up RGB frame, reading starts at the last row and the stride is made
        // negative, so libyuv reads the rows top-down. At 480 rows of 1920 bytes, reading starts
        // 479*1920 bytes in.
        top = data + static_cast<ptrdiff_t>(h - 1) * stride;
        stride = -stride;
    }
    switch (in.pixels) {
        case PixelFormat::Yuy2: return libyuv::YUY2ToI420(top, stride, y, ys, u, us, v, vs, w, h) == 0;
        case PixelFormat::Rgb24: return libyuv::RGB24ToI420(top, stride, y, ys, u, us, v, vs, w, h) == 0;
        case PixelFormat::Rgb32: return libyuv::ARGBToI420(top, stride, y, ys, u, us, v, vs, w, h) == 0;
        case PixelFormat::I420: {
            // Source I420 is packed: Y is w*h bytes, then U and V are each (w/2)*(h/2) bytes. The
            // copy places them into the frame's own padded linesizes.
            const uint8_t* su = data + static_cast<size_t>(w) * h;
            const uint8_t* sv = su + static_cast<size_t>(w / 2) * (h / 2);
            return libyuv::I420Copy(data, w, su, w / 2, sv, w / 2, y, ys, u, us, v, vs, w, h) == 0;
        }
        default: return false;
    }
}

// Sends one frame, or null to flush, and then drains every packet ready. EAGAIN means more input
// is needed and EOF means the flush is complete; both count as success.
bool Mpeg2Encoder::Encode(AVFrame* frame) {
    int r = avcodec_send_frame(codec_.get(), frame);
    if (r < 0) {
        TLOG_ERROR(kLog, "MPEG-2 encode: %s", FfmpegError(r).c_str());
        return false;
    }
    for (;;) {
        r = avcodec_receive_packet(codec_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            TLOG_ERROR(kLog, "MPEG-2 encode: %s", FfmpegError(r).c_str());
            return false;
        }
        packet_->stream_index = 0;
        // Rescales pts and dts from frames to the muxer's stream time base before the packet is
        // written.
        av_packet_rescale_ts(packet_.get(), codec_->time_base, mux_->streams[0]->time_base);
        r = av_interleaved_write_frame(mux_.get(), packet_.get());
        av_packet_unref(packet_.get());
        // io_->failed() is checked as well as r, because a refused write inside SinkIo sets that
        // flag.
        if (r < 0 || io_->failed()) {
            TLOG_ERROR(kLog, "MPEG program stream: %s",
                       io_->failed() ? "the output refused the data" : FfmpegError(r).c_str());
            return false;
        }
        // The sink is synced at most about once a second, however many packets are written.
        if (std::chrono::steady_clock::now() - lastSync_ >= std::chrono::seconds(1)) {
            sink_->Sync();
            lastSync_ = std::chrono::steady_clock::now();
        }
    }
}

void Mpeg2Encoder::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The lock is held only while waiting and while moving frames between lists; it is
        // released during Encode so Push can fill other frames meanwhile.
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is encoded
        AVFrame* f = queue_.front();
        queue_.pop_front();
        // Once failed_ is set, frames still pass from the queue back to free_ without being
        // encoded, so a Push waiting for a frame wakes and sees failed_.
        bool broken = failed_;
        lock.unlock();
        bool ok = broken || Encode(f);
        lock.lock();
        if (!ok) failed_ = true;
        free_.push_back(f);
        changed_.notify_all();
    }
}

bool Mpeg2Encoder::Push(const uint8_t* data, size_t size, int64_t frameNumber) {
    if (!codec_ || !data) return false;
    if (size < FrameSize(settings_.input)) {
        TLOG_ERROR(kLog, "frame of %zu bytes, expected %zu", size, FrameSize(settings_.input));
        return false;
    }
    // A frame at or before the last one is dropped as a success and not counted. Gaps are kept:
    // pushing 10 after 5 gives pts 10, and next_ becomes 11.
    if (frameNumber < 0) frameNumber = next_;
    if (frameNumber < next_) return true;
    AVFrame* f = nullptr;
    {
        std::unique_lock lock(mutex_);
        // Blocks while every frame is either queued or being encoded, unless encoding has failed.
        changed_.wait(lock, [&] { return failed_ || !free_.empty(); });
        if (failed_) return false;
        f = free_.back();
        free_.pop_back();
    }
    // The encoder may still hold a reference to this buffer from an earlier frame.
    bool ok = av_frame_make_writable(f) >= 0 && ConvertInto(f, data);
    if (ok) f->pts = frameNumber;
    if (ok && settings_.queueFrames == 0) ok = Encode(f);
    {
        std::lock_guard lock(mutex_);
        // On failure the frame goes back to free_, so it is not lost from the pool.
        if (ok && settings_.queueFrames > 0)
            queue_.push_back(f);
        else
            free_.push_back(f);
        if (!ok) failed_ = true;
    }
    changed_.notify_all();
    if (!ok) return false;
    next_ = frameNumber + 1;
    ++pushed_;
    // Low on space: the frame is taken, but the stream ends here (Close still finishes it).
    return stopError() == 0;
}

bool Mpeg2Encoder::Close() {
    if (!codec_) return false;
    // stopping_ is set under the lock so Run's wait cannot miss it. Run returns only once the
    // queue is empty, so the join waits until every queued frame is encoded.
    if (worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    // The encoder is flushed only if nothing has failed. The trailer and the flush of pb happen in
    // any case, so the bytes already muxed reach the sink.
    bool ok = !failed_ && !io_->failed() && Encode(nullptr);
    int r = av_write_trailer(mux_.get());
    avio_flush(mux_->pb);
    ok = ok && r >= 0 && !io_->failed();
    if (!ok) {
        TLOG_ERROR(kLog, "finishing the MPEG program stream failed");
        // A pack cut short by the failure goes; the packs before it stay a stream any player reads.
        if (io_->failed()) sink_->Truncate(io_->size());
    }
    // Syncs and releases everything whether or not the stream finished well; after this isOpen is
    // false.
    sink_->Sync();
    Discard();
    return ok;
}

}  // namespace tarnelo
