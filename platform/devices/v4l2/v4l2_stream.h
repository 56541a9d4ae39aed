// The mmapped buffers of one streaming session on a device, and the stream itself. Made before the stream
// starts; on destruction it turns the stream off, unmaps every buffer and hands the buffers back to the
// driver (in that order: the driver refuses to free buffers that are still mapped).
//
// Threads: made, started, stopped and destroyed on the graph thread; Dequeue and Requeue on the streaming
// thread while the stream is on.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_STREAM_H
#define TARNELO_PLATFORM_DEVICES_V4L2_STREAM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/v4l2/v4l2_device.h"
#include "devices/v4l2/v4l2_mapping.h"

namespace tarnelo {

// A filled buffer, borrowed from the driver until it is requeued.
struct V4l2Frame {
    uint32_t index = 0;
    const uint8_t* data = nullptr;
    size_t bytesUsed = 0;
    // Capture time in nanoseconds on the driver's clock; 0 when the driver gives none.
    int64_t timestampNs = 0;
    // The driver's clock is CLOCK_MONOTONIC, the one std::chrono::steady_clock reads.
    bool monotonic = false;
    uint32_t sequence = 0;
    // The driver flagged the data as corrupt.
    bool corrupt = false;
};

class V4l2Stream {
public:
    // Requests `count` mmap buffers (the driver may give a few more or less) and maps them; null, logged and
    // undone, on failure.
    static std::unique_ptr<V4l2Stream> Create(V4l2Device& device, uint32_t count);
    ~V4l2Stream();
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    // Queues every buffer and turns the stream on.
    bool Start();
    // Turns the stream off; the driver takes back every buffer.
    void Stop();
    // 0 and the next filled buffer; EAGAIN when none is ready; else the errno (logged).
    int Dequeue(V4l2Frame* frame);
    int Requeue(uint32_t index);

    size_t BufferCount() const { return mappings_.size(); }

private:
    explicit V4l2Stream(V4l2Device& device) : device_(device) {}

    V4l2Device& device_;
    std::vector<V4l2Mapping> mappings_;
    bool requested_ = false;
    bool on_ = false;
};

}  // namespace tarnelo

#endif
