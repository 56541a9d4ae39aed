#include "media/sink_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "log.h"

namespace tarnelo {
namespace {

void LogFromFfmpeg(void* avcl, int level, const char* format, va_list args) {
    LogLevel ours = level <= AV_LOG_ERROR     ? LogLevel::Error
                    : level <= AV_LOG_WARNING ? LogLevel::Warning
                    : level <= AV_LOG_INFO    ? LogLevel::Info
                                              : LogLevel::Debug;
    // A decoder complains of every broken frame; ours logs a run of them once (DamagedFrames), so the
    // details are for debugging.
    const AVClass* cls = avcl ? *static_cast<AVClass**>(avcl) : nullptr;
    if (cls && (cls->get_category ? cls->get_category(avcl) : cls->category) == AV_CLASS_CATEGORY_DECODER)
        ours = LogLevel::Debug;
    if (!LogEnabled(ours)) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n > 0) LogWrite(ours, "ffmpeg", "%s", line);
}

}  // namespace

void RouteFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogFromFfmpeg); });
}

std::string FfmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

SinkIo::SinkIo(ByteSink* sink) : sink_(sink) {
    constexpr int kBufferSize = 256 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return;
    io_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &SinkIo::Write, &SinkIo::Seek);
    if (!io_) av_free(buffer);
}

SinkIo::~SinkIo() {
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int SinkIo::Write(void* opaque, const uint8_t* buf, int size) {
#else
int SinkIo::Write(void* opaque, uint8_t* buf, int size) {
#endif
    auto* self = static_cast<SinkIo*>(opaque);
    if (size <= 0) return 0;
    if (!self->sink_->WriteAt(self->pos_, buf, static_cast<size_t>(size))) {
        self->failed_ = true;
        return AVERROR(EIO);
    }
    self->pos_ += static_cast<uint64_t>(size);
    self->end_ = std::max(self->end_, self->pos_);
    return size;
}

int64_t SinkIo::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<SinkIo*>(opaque);
    whence &= ~AVSEEK_FORCE;
    int64_t base = 0;
    switch (whence) {
        case AVSEEK_SIZE: return static_cast<int64_t>(self->end_);
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(self->pos_); break;
        case SEEK_END: base = static_cast<int64_t>(self->end_); break;
        default: return AVERROR(EINVAL);
    }
    if (base + offset < 0) return AVERROR(EINVAL);
    self->pos_ = static_cast<uint64_t>(base + offset);
    return static_cast<int64_t>(self->pos_);
}

}  // namespace tarnelo
