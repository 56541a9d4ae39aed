// Encodes video as MPEG-2 into an MPEG-2 program stream (.mpg) with libavcodec and libavformat. Input
// is turned into I420 with libyuv as it arrives; encoding runs on a thread of its own behind a bounded
// queue, so a slow frame does not hold up the caller, and Close drains the queue.
//
// Each encoded frame goes to the sink as soon as the muxer lets it (and to the disk once a second), so a
// stream cut short loses at most the frame being written. When the sink fails, the stream ends with
// the packs wholly written.
#ifndef TARNELO_PLATFORM_MEDIA_MPEG2_ENCODER_H
#define TARNELO_PLATFORM_MEDIA_MPEG2_ENCODER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/av_ptr.h"
#include "media/byte_sink.h"
#include "media/frame_format.h"

namespace tarnelo {

class SinkIo;

struct Mpeg2Settings {
    FrameFormat input;          // YUY2, RGB24, RGB32 or I420, even width and height
    int64_t frameDuration = 0;  // 100 ns units; the stream gets the nearest rate MPEG-2 can state
    int quality = 4;            // fixed quantiser, 2 (best) to 31
    int queueFrames = 8;        // frames waiting for the encoder; 0 encodes on the caller's thread
};

// Open, Push and Close from one thread at a time (the streaming thread, then whoever stops it).
class Mpeg2Encoder {
public:
    Mpeg2Encoder();
    ~Mpeg2Encoder();  // closes if still open
    Mpeg2Encoder(const Mpeg2Encoder&) = delete;
    Mpeg2Encoder& operator=(const Mpeg2Encoder&) = delete;

    // Before Open, from the thread that will open it, ahead of the stream: makes the frames that Open would
    // make for this input and writes into every page of them, so that the first frames pushed take no
    // fresh memory (whose first touch can cost more than a frame period). Open keeps them when it takes
    // the same size and queue; Close frees them. False (logged) when out of memory.
    bool Reserve(const FrameFormat& input, int queueFrames);
    // Frees reserved frames that no stream took.
    void Unreserve();
    // Starts a stream in sink (borrowed until Close). False (logged) on a format it cannot take.
    bool Open(ByteSink* sink, const Mpeg2Settings& settings);
    // Takes a copy of one frame. frameNumber places it in time; -1 means the next one; a number at or
    // before the last is dropped (true). Waits while the queue is full. False once encoding has failed.
    bool Push(const uint8_t* data, size_t size, int64_t frameNumber = -1);
    // Encodes what is queued, finishes the stream. False (logged) if anything failed on the way.
    bool Close();

    bool isOpen() const { return codec_ != nullptr; }
    // Frames taken by Push and not dropped.
    int64_t framesPushed() const { return pushed_; }
    // Why the sink takes no more frames (a Win32 error: see ByteSink::StopError); 0 while it takes them.
    uint32_t stopError() const { return sink_ ? sink_->StopError() : 0; }

    // The frame rate MPEG-2 can state nearest to 10^7 / frameDuration, as num/den.
    static void NearestFrameRate(int64_t frameDuration, int* num, int* den);

private:
    bool ConvertInto(AVFrame* frame, const uint8_t* data);
    bool Encode(AVFrame* frame);  // null flushes
    void Run();
    void Discard();
    void FreeFrames();
    bool MakeFrames(int width, int height, int count, bool touch);

    AvCodecContextPtr codec_;
    AvFormatContextPtr mux_;
    AvPacketPtr packet_;
    std::unique_ptr<SinkIo> io_;
    ByteSink* sink_ = nullptr;
    std::chrono::steady_clock::time_point lastSync_;  // encoding thread
    Mpeg2Settings settings_;
    int64_t next_ = 0;
    int64_t pushed_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    // mutex_ guards what follows: Push runs on the streaming thread, the encoding on worker_.
    std::vector<AvFramePtr> frames_;  // every frame of the pool
    std::vector<AVFrame*> free_;      // of frames_: ready for Push
    std::deque<AVFrame*> queue_;      // of frames_: waiting for the encoder
    bool stopping_ = false;
    bool failed_ = false;
    std::thread worker_;
};

}  // namespace tarnelo

#endif
