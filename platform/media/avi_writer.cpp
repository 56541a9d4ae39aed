/*
 * Drives libavformat's AVI muxer through a SinkIo over a borrowed ByteSink, then reads the written
 * header back from the sink to find the fields that grow with the file. Open writes the header and
 * records those offsets. WriteFrame hands each frame to the muxer as one packet whose pts is its
 * frame slot, and records where it ended. At least once per second's worth of slots or per clock
 * second, it calls Checkpoint, which flushes, syncs and patches the header in place. Close writes
 * the trailer; after any failed write it patches the header to the last whole frame instead,
 * clears the index flags and truncates.
 */
#include "media/avi_writer.h"

#include <algorithm>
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
// A RIFF or LIST size of this value means the muxer has not finished that chunk yet, so its end,
// and anything after it, is not known.
constexpr uint32_t kPlaceholder = 0xFFFFFFFF;

// Whether an H.264 access unit (Annex B start codes) holds an IDR slice: readers seek to such frames only.
bool HoldsIdrPicture(const uint8_t* data, size_t size) {
    // Looks for 00 00 01 followed by a NAL header whose low five bits (the NAL unit type) are 5. A
    // four-byte start code matches at its last three bytes, and i + 3 < size keeps the header byte
    // in range.
    for (size_t i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5) return true;
    return false;
}
// avih flags: an index follows the movi list, and readers must use it.
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kMustUseIndex = 0x20;
// The header, with room for its OpenDML super index, lies well within this.
constexpr size_t kHeaderReach = 64 * 1024;

// RIFF fields are little-endian; the top byte is cast first so the shift does not reach int's sign
// bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
bool Is(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }
// RIFF bodies are padded to even length, so a 7-byte body takes 8 bytes. Widening first keeps
// 0xFFFFFFFF + 1 from wrapping.
uint64_t Padded(uint32_t size) { return static_cast<uint64_t>(size) + (size & 1); }

}  // namespace

AviWriter::AviWriter() = default;

// A writer dropped without Close still finishes its file.
AviWriter::~AviWriter() {
    if (ctx_) Close();
}

// Only forgets the sink, which stays the caller's. The writer is then closed, and Open may start
// again.
void AviWriter::Discard() {
    ctx_.reset();
    packet_.reset();
    io_.reset();
    sink_ = nullptr;
    layout_ = Layout();
    recent_.clear();
}

bool AviWriter::Open(ByteSink* sink, const FrameFormat& format, int64_t frameDuration) {
    RouteFfmpegLog();
    if (ctx_) {
        TLOG_ERROR(kLog, "AVI writer is already open");
        return false;
    }
    // The %lld00 in the message shows frameDuration, counted in 100 ns units, as nanoseconds by
    // appending two zeros.
    if (!sink || frameDuration <= 0 || !IsValidFrameFormat(format)) {
        TLOG_ERROR(kLog, "cannot write %dx%d pixel format %d every %lld00 ns as AVI", format.width, format.height,
                   static_cast<int>(format.pixels), static_cast<long long>(frameDuration));
        return false;
    }
    // RGB keeps tag 0, an uncompressed DIB whose bits say 24 or 32 per pixel, while the other
    // formats carry a fourcc.
    AVCodecID codec = AV_CODEC_ID_RAWVIDEO;
    uint32_t tag = 0;
    int bits = 0;
    switch (format.pixels) {
        case PixelFormat::Yuy2:
            tag = MKTAG('Y', 'U', 'Y', '2');
            bits = 16;
            break;
        case PixelFormat::I420:
            tag = MKTAG('I', '4', '2', '0');
            bits = 12;
            break;
        case PixelFormat::Rgb24: bits = 24; break;
        case PixelFormat::Rgb32: bits = 32; break;
        case PixelFormat::Mjpeg:
            codec = AV_CODEC_ID_MJPEG;
            tag = MKTAG('M', 'J', 'P', 'G');
            bits = 24;
            break;
        case PixelFormat::H264:
            codec = AV_CODEC_ID_H264;
            tag = MKTAG('H', '2', '6', '4');
            bits = 24;
            break;
        default: return false;
    }

    AVFormatContext* ctx = nullptr;
    int r = avformat_alloc_output_context2(&ctx, nullptr, "avi", nullptr);
    if (r < 0 || !ctx) {
        TLOG_ERROR(kLog, "AVI muxer: %s", FfmpegError(r).c_str());
        return false;
    }
    // From here the context is owned, and every failure below goes through Discard so nothing
    // half-made is kept.
    ctx_.reset(ctx);
    io_ = std::make_unique<SinkIo>(sink);
    packet_.reset(av_packet_alloc());
    AVStream* st = avformat_new_stream(ctx_.get(), nullptr);
    if (!io_->context() || !packet_ || !st) {
        TLOG_ERROR(kLog, "out of memory starting an AVI file");
        Discard();
        return false;
    }
    // The muxer writes through io_'s context, which io_ owns; AvDeleter detaches it before freeing
    // ctx_.
    ctx_->pb = io_->context();
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec;
    par->codec_tag = tag;
    par->width = format.width;
    par->height = format.height;
    par->bits_per_coded_sample = bits;
    // A DIB stores RGB bytes blue first, hence BGR24 and BGRA.
    if (codec == AV_CODEC_ID_RAWVIDEO)
        par->format = format.pixels == PixelFormat::Yuy2    ? AV_PIX_FMT_YUYV422
                      : format.pixels == PixelFormat::I420  ? AV_PIX_FMT_YUV420P
                      : format.pixels == PixelFormat::Rgb24 ? AV_PIX_FMT_BGR24
                                                            : AV_PIX_FMT_BGRA;
    // One tick per frame: the AVI header's rate and scale say exactly the frame duration.
    AVRational tb;
    // Reduces frameDuration/10^7 seconds by their common factor: 400000 (25 fps) gives 1/25, so
    // each pts tick is one frame slot.
    av_reduce(&tb.num, &tb.den, frameDuration, 10000000, INT32_MAX);
    st->time_base = tb;
    // The reciprocal of the tick, 25/1 in that example.
    st->avg_frame_rate = av_inv_q(tb);
    st->r_frame_rate = st->avg_frame_rate;

    // Keep RGB as the DIB has it: bottom-up rows, positive height, no copy per frame.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    r = avformat_write_header(ctx_.get(), &options);
    av_dict_free(&options);
    if (r < 0) {
        TLOG_ERROR(kLog, "AVI header: %s", FfmpegError(r).c_str());
        Discard();
        return false;
    }
    if (st->time_base.num != tb.num || st->time_base.den != tb.den)
        TLOG_WARNING(kLog, "AVI muxer changed the time base to %d/%d", st->time_base.num, st->time_base.den);
    format_ = format;
    // Zero when frames have no fixed size; WriteFrame then takes each frame's own size.
    frameBytes_ = FrameSize(format);
    next_ = 0;
    frames_ = 0;
    failed_ = false;
    sink_ = sink;
    // The checkpoint cadence in slots: 400000 gives 25. A frameDuration above one second gives 0
    // before the max, so every frame checkpoints.
    framesPerSecond_ = std::max<int64_t>(1, 10000000 / frameDuration);
    // Flushes so the whole header is in the sink before the tell and before ReadLayout reads it
    // back.
    avio_flush(ctx_->pb);
    if (io_->failed()) {
        TLOG_ERROR(kLog, "AVI header: the output refused the data");
        Discard();
        return false;
    }
    // The header end with no slots: the fallback end if no later whole frame is known.
    mark_ = Mark{static_cast<uint64_t>(avio_tell(ctx_->pb)), 0};
    if (!ReadLayout()) TLOG_WARNING(kLog, "the AVI header is not where expected: it is finished only at the end");
    lastCheckpoint_ = std::chrono::steady_clock::now();
    return true;
}

uint32_t AviWriter::stopError() const { return sink_ ? sink_->StopError() : 0; }

bool AviWriter::ReadLayout() {
    // At most kHeaderReach bytes from the sink's start; fewer than 12 cannot hold RIFF, size and
    // "AVI ".
    std::vector<uint8_t> h(std::min<uint64_t>(io_->size(), kHeaderReach));
    if (h.size() < 12 || !sink_->ReadAt(0, h.data(), h.size()) || !Is(&h[0], "RIFF") || !Is(&h[8], "AVI "))
        return false;
    Layout l;
    // Chunks from `from` to `to`; lists are entered, as the fields sit two levels down.
    auto walk = [&](auto&& self, uint64_t from, uint64_t to) -> void {
        // Stops 12 bytes short so the id, size and list type of each chunk are all in the buffer.
        for (uint64_t at = from; at + 12 <= to && at + 12 <= h.size(); at += 8 + Padded(Le32(&h[at + 4]))) {
            const uint8_t* c = &h[at];
            uint32_t size = Le32(c + 4);
            if (Is(c, "LIST") && Is(c + 8, "movi")) {
                l.movi = at;
                return;
            }
            // In the AVI main header, flags sit at 12 and total frames at 16 into the body.
            if (Is(c, "avih") && at + 8 + 20 <= h.size()) {
                l.avihFlags = at + 8 + 12;
                l.avihFrames = at + 8 + 16;
            } else if (Is(c, "strh") && !l.strhLength && at + 8 + 36 <= h.size()) {
                l.strhLength = at + 8 + 32;
            } else if ((Is(c, "JUNK") || Is(c, "LIST")) && Is(c + 8, "odml") && at + 24 <= h.size() &&
                       Is(c + 12, "dmlh")) {
                l.odml = at;
            } else if (Is(c, "LIST") && size != kPlaceholder) {
                self(self, at + 12, std::min<uint64_t>(to, at + 8 + size));
            }
            if (size == kPlaceholder) return;
        }
    };
    walk(walk, 12, h.size());
    // Without these three no checkpoint can patch anything; odml may be missing.
    if (!l.avihFrames || !l.strhLength || !l.movi) return false;
    // While the first RIFF is open the muxer has left the placeholder there, which FollowRiff
    // reads as still being written.
    l.riffSize = kPlaceholder;
    l.known = true;
    layout_ = l;
    return true;
}

// Several RIFFs may have closed since the last look, hence the loop. A RIFF whose size is the
// placeholder, or the value PatchHeader last wrote, is the current one. Any other size was set by
// the muxer on closing it, and the next RIFF must begin right after its padded body as RIFF, size,
// AVIX, LIST, size, movi: 24 bytes.
bool AviWriter::FollowRiff() {
    for (;;) {
        uint8_t riff[8];
        if (!sink_->ReadAt(layout_.riff, riff, sizeof riff) || !Is(riff, "RIFF")) return false;
        uint32_t size = Le32(riff + 4);
        if (size == kPlaceholder || size == layout_.riffSize) return true;  // still the one being written
        // The muxer closed it and began an AVIX RIFF with its own movi list.
        uint64_t next = layout_.riff + 8 + Padded(size);
        uint8_t head[24];
        if (next + sizeof head > io_->size() || !sink_->ReadAt(next, head, sizeof head) || !Is(head, "RIFF") ||
            !Is(head + 8, "AVIX") || !Is(head + 12, "LIST") || !Is(head + 20, "movi"))
            return false;
        layout_.riff = next;
        // The movi LIST begins 12 bytes into the AVIX RIFF.
        layout_.movi = next + 12;
        layout_.riffSize = kPlaceholder;
    }
}

bool AviWriter::PatchHeader(const Mark& mark) {
    if (!layout_.known || !FollowRiff()) return false;
    auto put = [&](uint64_t offset, uint32_t value) {
        uint8_t le[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        return sink_->WriteAt(offset, le, sizeof le);
    };
    const uint32_t frames = static_cast<uint32_t>(mark.frames);
    const uint32_t riffSize = static_cast<uint32_t>(mark.end - layout_.riff - 8);
    bool ok = put(layout_.riff + 4, riffSize) &&
              put(layout_.movi + 4, static_cast<uint32_t>(mark.end - layout_.movi - 8)) &&
              put(layout_.strhLength, frames);
    // Still in the first RIFF, avih counts every frame.
    if (layout_.riff == 0) {
        ok = ok && put(layout_.avihFrames, frames);
    } else if (layout_.odml) {
        // Past the first RIFF the file is an OpenDML one: its total lives in dmlh (avih keeps the first RIFF's).
        ok = ok && sink_->WriteAt(layout_.odml, reinterpret_cast<const uint8_t*>("LIST"), 4) &&
             put(layout_.odml + 20, frames);
    }
    // Remembered so FollowRiff can tell this value from one the muxer wrote when closing the RIFF.
    if (ok) layout_.riffSize = riffSize;
    return ok;
}

bool AviWriter::Checkpoint() {
    // Flushed first, so the tell and io_->size() agree with what the sink holds.
    avio_flush(ctx_->pb);
    if (io_->failed()) return false;
    Mark now{static_cast<uint64_t>(avio_tell(ctx_->pb)), next_};
    // The frames reach the disk before the header that counts them.
    sink_->Sync();
    // A failed patch turns patching off for good; recording goes on, and the header is finished
    // only at Close.
    if (layout_.known && !PatchHeader(now)) {
        TLOG_WARNING(kLog, "the AVI header could not be brought up to date; it is finished only at the end");
        layout_.known = false;
    }
    mark_ = now;
    // Marks older than mark_ are no longer needed, since a later failure can fall back to mark_
    // itself.
    recent_.clear();
    lastCheckpoint_ = std::chrono::steady_clock::now();
    return true;
}

void AviWriter::FinishAfterFailure() {
    // Whole frames up to the last byte the sink took; anything after is a frame cut short.
    const uint64_t written = io_->size();
    Mark last = mark_;
    for (const Mark& m : recent_)
        if (m.end <= written) last = m;
    // Without a known layout nothing is patched or truncated.
    if (!layout_.known || !PatchHeader(last)) {
        TLOG_ERROR(kLog, "the AVI header could not be finished after the failure");
        return;
    }
    uint8_t flags[4];
    if (sink_->ReadAt(layout_.avihFlags, flags, sizeof flags)) {
        // No index was written, so both index flags go and readers scan the movi list.
        uint32_t f = Le32(flags) & ~(kHasIndex | kMustUseIndex);
        uint8_t le[4] = {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), static_cast<uint8_t>(f >> 16),
                         static_cast<uint8_t>(f >> 24)};
        sink_->WriteAt(layout_.avihFlags, le, sizeof le);
    }
    // Drops a half-written frame and anything the muxer wrote after it.
    sink_->Truncate(last.end);
    sink_->Sync();
    // framesInFile now reports what the shortened file holds.
    mark_ = last;
    TLOG_INFO(kLog, "AVI file finished after the failure with %lld frame slots", static_cast<long long>(last.frames));
}

bool AviWriter::WriteFrame(const uint8_t* data, size_t size, int64_t frameNumber) {
    if (!ctx_ || !data) return false;
    if (failed_) return false;
    // Any negative number takes the slot after the last one.
    if (frameNumber < 0) frameNumber = next_;
    if (frameNumber < next_) return true;  // two frames for one slot: keep the first
    // Fixed-size formats need a full frame; bytes past frameBytes_ are left out by length below.
    if (frameBytes_ && size < frameBytes_) {
        TLOG_ERROR(kLog, "frame of %zu bytes, expected %zu", size, frameBytes_);
        return false;
    }
    const uint8_t* bytes = data;
    size_t length = frameBytes_ ? frameBytes_ : size;
    // Top-down RGB is reversed row by row into flip_, which is reused across frames; source row 0
    // becomes the last row.
    if ((format_.pixels == PixelFormat::Rgb24 || format_.pixels == PixelFormat::Rgb32) && !format_.bottomUp) {
        // AVI keeps RGB bottom-up.
        flip_.resize(length);
        size_t row = static_cast<size_t>(RowBytes(format_.pixels, format_.width));
        for (int y = 0; y < format_.height; ++y)
            std::memcpy(flip_.data() + (format_.height - 1 - y) * row, data + y * row, row);
        bytes = flip_.data();
    }
    // The muxer only reads the packet while writing it.
    av_packet_unref(packet_.get());
    // The packet only borrows the caller's bytes or flip_; it holds no buffer of its own, and data
    // is cleared right after the write.
    packet_->data = const_cast<uint8_t*>(bytes);
    packet_->size = static_cast<int>(length);
    packet_->stream_index = 0;
    // A jump from slot 10 to 13 leaves slots 11 and 12 without a frame of their own.
    packet_->pts = packet_->dts = frameNumber;
    packet_->duration = 1;
    // An H.264 frame is a key frame only when it holds an IDR slice; every other format's frame is
    // a key frame.
    packet_->flags = format_.pixels != PixelFormat::H264 || HoldsIdrPicture(bytes, length) ? AV_PKT_FLAG_KEY : 0;
    int r = av_write_frame(ctx_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    // A muxer error or a refused sink write stops the writer for good, and Close then finishes the
    // file as far as it got.
    if (r < 0 || io_->failed()) {
        TLOG_ERROR(kLog, "AVI frame %lld: %s", static_cast<long long>(frameNumber),
                   io_->failed() ? "the output refused the data" : FfmpegError(r).c_str());
        failed_ = true;
        return false;
    }
    // next_ counts slots, gaps included, while frames_ counts frames taken.
    next_ = frameNumber + 1;
    ++frames_;
    // Where this frame ends, used after a failure to find the last whole frame.
    recent_.push_back(Mark{static_cast<uint64_t>(avio_tell(ctx_->pb)), next_});
    // At 25 fps, a mark at slot 100 triggers a checkpoint once next_ reaches 125, unless a clock
    // second passes first.
    if (next_ - mark_.frames >= framesPerSecond_ ||
        std::chrono::steady_clock::now() - lastCheckpoint_ >= std::chrono::seconds(1)) {
        if (!Checkpoint()) {
            TLOG_ERROR(kLog, "AVI frame %lld: the output refused the data", static_cast<long long>(frameNumber));
            failed_ = true;
            return false;
        }
    }
    // Low on space: the frame is in, but the file ends here (Close still finishes it).
    return stopError() == 0;
}

bool AviWriter::Close() {
    if (!ctx_) return false;
    // After an earlier failure the trailer is skipped and the file is finished by
    // FinishAfterFailure.
    bool ok = !failed_ && !io_->failed();
    if (ok) {
        int r = av_write_trailer(ctx_.get());
        avio_flush(ctx_->pb);
        ok = r >= 0 && !io_->failed();
        if (!ok) TLOG_ERROR(kLog, "finishing the AVI file: %s", r < 0 ? FfmpegError(r).c_str() : "a write failed");
        if (ok) {
            sink_->Sync();
            // After the trailer every slot is in the file, so the mark covers the whole output.
            mark_ = Mark{io_->size(), next_};
        }
    }
    if (!ok) FinishAfterFailure();
    Discard();
    return ok;
}

}  // namespace tarnelo
