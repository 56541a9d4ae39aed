// Writes one video stream into an AVI file with libavformat's muxer: frames stored as they come (raw
// YUY2, RGB DIB rows, I420, or MJPEG passed through), OpenDML past the first gigabyte, index at the end.
//
// The file stays readable whatever happens to the process: at least once a second (of frames or of
// time) the writer hands everything to the sink, syncs it, and brings the header up to date (RIFF and
// movi sizes, the frame counts of avih, strh and the OpenDML dmlh), so a file cut short by a kill or a
// power cut states the frames it holds to within a second, without an index. When the sink fails, the
// file is finished with the frames wholly in it: header counts and sizes set to them, a half-written
// frame cut off, and no index claimed.
#ifndef TARNELO_PLATFORM_MEDIA_AVI_WRITER_H
#define TARNELO_PLATFORM_MEDIA_AVI_WRITER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/av_ptr.h"
#include "media/byte_sink.h"
#include "media/frame_format.h"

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
    // Writes the index and finishes the headers; after a failed write, finishes the file as far as it
    // got instead. False (logged) if any write failed on the way.
    bool Close();

    bool isOpen() const { return ctx_ != nullptr; }
    int64_t framesWritten() const { return frames_; }
    // Frame slots the file holds for certain (as of the last header update, or all after Close).
    int64_t framesInFile() const { return mark_.frames; }
    // Why the sink takes no more frames (a Win32 error: see ByteSink::StopError); 0 while it takes them.
    uint32_t stopError() const;

private:
    // Where the header fields that grow with the file are; offsets 0 when not found.
    struct Layout {
        uint64_t avihFlags = 0;
        uint64_t avihFrames = 0;
        uint64_t strhLength = 0;
        uint64_t odml = 0;      // the "JUNK" that becomes "LIST" when the file goes past its first RIFF
        uint64_t riff = 0;      // the RIFF being written
        uint64_t movi = 0;      // its movi list
        uint32_t riffSize = 0;  // its size as we last wrote it
        bool known = false;
    };
    // A place in the file after a whole frame, and the frame slots up to it.
    struct Mark {
        uint64_t end = 0;
        int64_t frames = 0;
    };

    void Discard();
    bool ReadLayout();
    // Follows the muxer into a new RIFF, if it began one since the last look.
    bool FollowRiff();
    bool PatchHeader(const Mark& mark);
    bool Checkpoint();
    void FinishAfterFailure();

    AvFormatContextPtr ctx_;
    AvPacketPtr packet_;
    std::unique_ptr<SinkIo> io_;
    FrameFormat format_;
    size_t frameBytes_ = 0;
    int64_t next_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> flip_;
    ByteSink* sink_ = nullptr;
    Layout layout_;
    Mark mark_;                 // as of the last header update
    std::vector<Mark> recent_;  // frames ended since then
    int64_t framesPerSecond_ = 1;
    std::chrono::steady_clock::time_point lastCheckpoint_;
};

}  // namespace tarnelo

#endif
