// Writes one video stream into an AVI file with libavformat's muxer: frames stored as they come (raw
// YUY2, RGB DIB rows, I420, or MJPEG passed through), OpenDML past the first gigabyte, index at the end.
#ifndef TARNELO_PLATFORM_MEDIA_AVI_WRITER_H
#define TARNELO_PLATFORM_MEDIA_AVI_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/byte_sink.h"
#include "media/frame_format.h"

struct AVFormatContext;
struct AVPacket;

namespace tarnelo {

class SinkIo;

// One thread at a time (the streaming thread, then whoever stops it).
class AviWriter {
public:
    AviWriter();
    ~AviWriter();  // closes (finishes the file) if still open
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Starts a file in sink (borrowed until Close) for frames of this format, one every frameDuration
    // (100 ns units). False (logged) if the format cannot go into AVI or the header cannot be written.
    bool Open(ByteSink* sink, const FrameFormat& format, int64_t frameDuration);
    // Adds a frame. frameNumber places it in time (frames missing before it become empty chunks, so the
    // file keeps its rate); -1 means the next one. Frames at or before the last number are dropped (true).
    bool WriteFrame(const uint8_t* data, size_t size, int64_t frameNumber = -1);
    // Writes the index and finishes the headers. False (logged) if any write failed on the way.
    bool Close();

    bool isOpen() const { return ctx_ != nullptr; }
    int64_t framesWritten() const { return frames_; }

private:
    void Discard();

    AVFormatContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<SinkIo> io_;
    FrameFormat format_;
    size_t frameBytes_ = 0;
    int64_t next_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> flip_;
};

}  // namespace tarnelo

#endif
