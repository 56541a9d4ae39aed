/*
 * Paints the emulator's test pattern into device buffers as YUYV, NV12, MJPEG or H.264. Paint
 * either replays a recorded frame or calls PaintNew, which maps the picture controls onto the
 * pattern and renders it. YUYV and MJPEG are rendered straight into the buffer. NV12 and H.264 are
 * first rendered as YUYV into scratch_, then converted or passed to an H264Encoder. The encoder is
 * kept between frames, so its frame counter runs on, and a new one is built when the size or key
 * interval changes.
 */
#include "frame_painter.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <libyuv.h>

#include "media/frame_format.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"

namespace v4l2emu {
namespace {

using tarnelo::PatternControl;

// Maps a fraction onto the control's range in two halves: 0 gives the default, 1 the maximum and
// -1 the minimum. Values beyond ±1 are clamped. With min 0, default 128 and max 255, 0.5 gives 128
// + 0.5·127 = 191.5, which rounds to 192. -0.5 gives 128 − 0.5·128 = 64.
int Scaled(PatternControl control, double fraction) {
    tarnelo::PatternControlRange r = tarnelo::TestPattern::RangeOf(control);
    fraction = std::clamp(fraction, -1.0, 1.0);
    double span = fraction >= 0 ? r.max - r.defaultValue : r.defaultValue - r.min;
    return static_cast<int>(std::lround(r.defaultValue + fraction * span));
}

// Looked up once and cached in a function-local static. libx264 is preferred by name so that the
// x264 options set below apply; otherwise any H.264 encoder is used. Null when there is none, and
// Paints then reports H.264 as unsupported.
const AVCodec* H264Codec() {
    static const AVCodec* codec = [] {
        const AVCodec* c = avcodec_find_encoder_by_name("libx264");
        return c ? c : avcodec_find_encoder(AV_CODEC_ID_H264);
    }();
    return codec;
}

}  // namespace

// Frames of one size, each encoded at once: no frame is held back, so a buffer carries the frame painted.
class H264Encoder {
public:
    // If any allocation fails, the constructor returns early with open_ still false. Fits then
    // rejects this encoder, and PaintNew builds a fresh one on the next frame. With no B-frames
    // and the zerolatency tune, each sent frame yields its packet at once.
    H264Encoder(int width, int height, int keyEvery) : width_(width), height_(height), keyEvery_(keyEvery) {
        context_ = avcodec_alloc_context3(H264Codec());
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!context_ || !frame_ || !packet_) return;
        context_->width = width;
        context_->height = height;
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->time_base = AVRational{1, 30};
        context_->gop_size = keyEvery;
        context_->max_b_frames = 0;
        context_->thread_count = 1;
        av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
        av_opt_set(context_->priv_data, "x264-params", "log=-1", 0);  // no statistics on standard error
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = width;
        frame_->height = height;
        // open_ is true only if the codec opened and the frame's picture buffers were allocated.
        open_ = avcodec_open2(context_, H264Codec(), nullptr) == 0 && av_frame_get_buffer(frame_, 0) == 0;
    }
    ~H264Encoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    // An encoder is reused only while it is open and the size and key interval are unchanged. A
    // new one starts its frame counter again at 0.
    bool Fits(int width, int height, int keyEvery) const {
        return open_ && width == width_ && height == height_ && keyEvery == keyEvery_;
    }

    // Returns 0 if the frame cannot be made writable or sending fails. av_frame_make_writable is
    // needed because the encoder may still reference the planes from the previous call. The packed
    // YUY2 input has 2 bytes per pixel, so its stride is width·2; it is split into the three I420
    // planes.
    size_t Encode(const uint8_t* yuy2, uint8_t* dst, size_t capacity) {
        if (av_frame_make_writable(frame_) < 0) return 0;
        libyuv::YUY2ToI420(yuy2, width_ * 2, frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                           frame_->data[2], frame_->linesize[2], width_, height_);
        frame_->pts = pts_++;
        if (avcodec_send_frame(context_, frame_) < 0) return 0;
        size_t written = 0;
        // Drains every packet the encoder has ready, so none is left behind for the next frame.
        while (avcodec_receive_packet(context_, packet_) == 0) {
            // A packet that would run past capacity is not copied or counted. It is still
            // unreferenced, so the packet object is reusable.
            if (written + static_cast<size_t>(packet_->size) <= capacity) {
                std::memcpy(dst + written, packet_->data, static_cast<size_t>(packet_->size));
                written += static_cast<size_t>(packet_->size);
            }
            av_packet_unref(packet_);
        }
        return written;
    }

private:
    int width_, height_, keyEvery_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Presentation timestamp, one step per encoded frame.
    int64_t pts_ = 0;
    bool open_ = false;
};

// A negative repeatAfter is treated as 0, which means every frame is painted anew.
FramePainter::FramePainter(int repeatAfter)
    : repeatAfter_(static_cast<size_t>(std::max(repeatAfter, 0))), pattern_(std::make_unique<tarnelo::TestPattern>()) {}
FramePainter::~FramePainter() = default;

// H.264 counts as paintable only when an encoder was found.
bool FramePainter::Paints(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_MJPEG ||
           (fourcc == V4L2_PIX_FMT_H264 && H264Codec());
}

// Worst-case sizes. NV12 is a full luma plane plus interleaved chroma at half resolution, rounded
// up: 640×480 gives 307200 + 2·320·240 = 460800. MJPEG takes the larger of the YUYV size and the
// JPEG encoder's bound for the width rounded up to even. Every other format, H.264 included, gets
// 2 bytes per pixel, e.g. 640×480 gives 614400.
size_t FramePainter::MaxFrameBytes(uint32_t fourcc, uint32_t width, uint32_t height) {
    size_t w = width, h = height;
    switch (fourcc) {
        case V4L2_PIX_FMT_NV12: return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        case V4L2_PIX_FMT_MJPEG:
            return std::max(w * h * 2,
                            tarnelo::JpegEncoder::MaxEncodedSize(static_cast<int>((w + 1) & ~1u), static_cast<int>(h)));
        default: return w * h * 2;
    }
}

// H.264 is never replayed, and repeatAfter_ 0 means no replay. Otherwise, until painted_ holds
// repeatAfter_ frames, each new frame is painted and a copy recorded. After that, turn %
// repeatAfter_ picks the copy to show. With repeatAfter_ 3, calls 0–2 paint and record, and call 3
// shows frame 0 again. A replay ignores fourcc, size, sequence and controls; only capacity is
// checked.
size_t FramePainter::Paint(uint64_t sequence, uint32_t fourcc, uint32_t width, uint32_t height, int framesPerSecond,
                           const PictureControls& c, uint8_t* dst, size_t capacity) {
    if (repeatAfter_ == 0 || fourcc == V4L2_PIX_FMT_H264)
        return PaintNew(sequence, fourcc, width, height, framesPerSecond, c, dst, capacity);
    // shown_ counts every call, including the ones that paint, which keeps the replay cycle
    // aligned with the recorded order.
    const uint64_t turn = shown_++;
    if (painted_.size() == repeatAfter_) {
        const std::vector<uint8_t>& again = painted_[turn % repeatAfter_];
        if (again.size() > capacity) return 0;
        std::memcpy(dst, again.data(), again.size());
        return again.size();
    }
    const size_t bytes = PaintNew(sequence, fourcc, width, height, framesPerSecond, c, dst, capacity);
    // A failed paint is not recorded, so painted_ holds only real frames.
    if (bytes == 0) return 0;
    painted_.emplace_back(dst, dst + bytes);
    return bytes;
}

size_t FramePainter::PaintNew(uint64_t sequence, uint32_t fourcc, uint32_t width, uint32_t height, int framesPerSecond,
                              const PictureControls& c, uint8_t* dst, size_t capacity) {
    // Odd sizes are rejected because the 4:2:0 and 4:2:2 chroma needs even dimensions. The
    // capacity check is against the worst case, not the size this frame will actually take.
    if (!Paints(fourcc) || width % 2 || height % 2 || capacity < MaxFrameBytes(fourcc, width, height)) return 0;
    // Controls are set on every frame, so a change reaches the very next painted frame.
    pattern_->SetControl(PatternControl::Brightness, Scaled(PatternControl::Brightness, c.brightness));
    pattern_->SetControl(PatternControl::Contrast, Scaled(PatternControl::Contrast, c.contrast));
    pattern_->SetControl(PatternControl::Saturation, Scaled(PatternControl::Saturation, c.saturation));
    pattern_->SetControl(PatternControl::Hue, Scaled(PatternControl::Hue, c.hue));
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (fourcc == V4L2_PIX_FMT_MJPEG)
        return pattern_->Render(sequence, {tarnelo::PixelFormat::Mjpeg, w, h, false}, dst, capacity);
    if (fourcc == V4L2_PIX_FMT_YUYV)
        return pattern_->Render(sequence, {tarnelo::PixelFormat::Yuy2, w, h, false}, dst, capacity);
    // NV12 and H.264 start from a YUYV frame of width·2 bytes per row in the reused scratch
    // buffer.
    scratch_.resize(static_cast<size_t>(w) * h * 2);
    if (!pattern_->Render(sequence, {tarnelo::PixelFormat::Yuy2, w, h, false}, scratch_.data(), scratch_.size()))
        return 0;
    if (fourcc == V4L2_PIX_FMT_H264) {
        // A key frame once a second: a viewer that joins or loses a frame waits no longer than that.
        const int keyEvery = std::max(framesPerSecond, 1);
        // A new rate or size builds a new encoder, so the key interval follows the current rate.
        if (!h264_ || !h264_->Fits(w, h, keyEvery)) h264_ = std::make_unique<H264Encoder>(w, h, keyEvery);
        return h264_->Encode(scratch_.data(), dst, capacity);
    }
    // NV12 layout: the w·h luma plane, then h/2 rows of w interleaved UV bytes. For even sizes the
    // w·h·3/2 total equals MaxFrameBytes for NV12.
    uint8_t* uv = dst + static_cast<size_t>(w) * h;
    libyuv::YUY2ToNV12(scratch_.data(), w * 2, dst, w, uv, w, w, h);
    return static_cast<size_t>(w) * h * 3 / 2;
}

}  // namespace v4l2emu
