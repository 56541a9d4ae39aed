// What the FFmpeg-based writers share: an AVIOContext whose writes go to a ByteSink, and FFmpeg's log
// routed into ours.
#ifndef TARNELO_PLATFORM_MEDIA_SINK_IO_H
#define TARNELO_PLATFORM_MEDIA_SINK_IO_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/byte_sink.h"

namespace tarnelo {

// Any thread. Sends FFmpeg's messages to our log under "ffmpeg" (so they obey TARNELO_LOG); once per process.
void RouteFfmpegLog();
// The text of an FFmpeg error code.
std::string FfmpegError(int code);

// A seekable AVIOContext over a sink, for a muxer's pb. Owns the context and its buffer.
class SinkIo {
public:
    explicit SinkIo(ByteSink* sink);
    ~SinkIo();
    SinkIo(const SinkIo&) = delete;
    SinkIo& operator=(const SinkIo&) = delete;

    AVIOContext* context() const { return io_; }
    // Whether any write to the sink failed.
    bool failed() const { return failed_; }
    uint64_t size() const { return end_; }

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int Write(void* opaque, const uint8_t* buf, int size);
#else
    static int Write(void* opaque, uint8_t* buf, int size);
#endif
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    ByteSink* sink_;
    AVIOContext* io_ = nullptr;
    uint64_t pos_ = 0;
    uint64_t end_ = 0;
    bool failed_ = false;
};

}  // namespace tarnelo

#endif
