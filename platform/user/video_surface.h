// Where a video renderer hands frames to whatever shows its window: the streaming side publishes into a
// small protected slot (latest wins) and wakes the presenter; the GUI side takes the latest frame when it
// paints and tolerates a wake-up that arrives after the stream stopped.
#ifndef TARNELO_PLATFORM_VIDEO_SURFACE_H
#define TARNELO_PLATFORM_VIDEO_SURFACE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>

#include "media/frame_memory.h"

namespace tarnelo {

// One picture as the window system blits it: 32 bits a pixel (blue, green, red, 255 in memory), rows
// top-down, so that drawing it is a plain copy with no conversion and no flip.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;                                  // bytes per row, at least width * 4
    uint64_t sequence = 0;                           // counts frames published to this surface
    int64_t sourceFrame = -1;                        // the frame's number in its stream, -1 when unknown
    std::chrono::steady_clock::time_point origin{};  // when it left its source; the epoch when unknown
    std::vector<uint8_t> pixels;                     // the picture, when the frame owns it
    std::shared_ptr<const uint8_t> borrowed;         // or the picture where it arrived (a decoder's sample)
    std::shared_ptr<const FrameMemory> memory;       // what the borrowed picture lies in, when known: a window
                                                     // system may map it and show the picture without a copy

    // The picture lies in `in`, from `offset` on, and the frame keeps that memory.
    void LieIn(std::shared_ptr<const FrameMemory> in, size_t offset = 0) {
        borrowed = std::shared_ptr<const uint8_t>(in, in->data() + offset);
        memory = std::move(in);
    }
    const uint8_t* data() const { return borrowed ? borrowed.get() : pixels.data(); }
    size_t size() const { return borrowed ? static_cast<size_t>(stride) * static_cast<size_t>(height) : pixels.size(); }
};

class VideoSurface {
public:
    // Streaming thread. The surface keeps the frame (latest wins); never blocks on the GUI.
    void Publish(std::shared_ptr<const VideoFrame> frame);
    // GUI thread. The latest frame, whether or not it was taken before; null before the first.
    std::shared_ptr<const VideoFrame> Latest() const;
    // GUI thread. Called on the streaming thread after each Publish, outside the surface's lock; it may only
    // post a wake-up. Once SetListener returns, the listener it replaced is not running and is not called
    // again. The listener must not call SetListener.
    void SetListener(std::function<void()> onFrame);
    // Counts for benchmarks and tests.
    uint64_t published() const;

private:
    // Guards what follows: the streaming thread publishes frames, the GUI thread takes them.
    mutable std::mutex mutex_;
    std::condition_variable listenerIdle_;
    std::shared_ptr<const VideoFrame> latest_;
    std::shared_ptr<const std::function<void()>> listener_;
    int listenerCalls_ = 0;  // listeners running now, outside the lock
    uint64_t published_ = 0;
};

// GUI thread. The surface of a window, made on first use and dropped when the window is destroyed.
std::shared_ptr<VideoSurface> VideoSurfaceFor(HWND window);

}  // namespace tarnelo

#endif
