/*
 * Runs memory-mapped streaming on a V4l2Device. Create requests and maps the buffers, and Start
 * queues them all and turns streaming on. Dequeue hands out filled buffers, and Requeue gives each
 * one back to the driver. The destructor stops streaming, unmaps the buffers and releases them. A
 * dequeued frame's data points into its buffer's mapping and is meant to be read before that
 * buffer is requeued.
 */
#include "devices/v4l2/v4l2_stream.h"

#include <cerrno>

#include "log.h"

namespace tarnelo {
namespace {

// Fills the three fields that QUERYBUF, QBUF and DQBUF need to identify an mmap capture buffer.
v4l2_buffer MmapBuffer(uint32_t index) {
    v4l2_buffer b{};
    b.index = index;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    return b;
}

}  // namespace

std::unique_ptr<V4l2Stream> V4l2Stream::Create(V4l2Device& device, uint32_t count) {
    std::unique_ptr<V4l2Stream> stream(new V4l2Stream(device));
    v4l2_requestbuffers request{};
    // The driver may grant a different count, which it writes back into request.count.
    request.count = count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (device.Ioctl(VIDIOC_REQBUFS, &request, "VIDIOC_REQBUFS") != 0) return nullptr;
    // Set before any further failure, so the destructor, which runs when nullptr is returned,
    // still releases the buffers.
    stream->requested_ = true;
    if (request.count == 0) {
        TLOG_ERROR("v4l2", "VIDIOC_REQBUFS on %s: the driver gave no buffers", device.path().c_str());
        return nullptr;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer b = MmapBuffer(i);
        if (device.Ioctl(VIDIOC_QUERYBUF, &b, "VIDIOC_QUERYBUF") != 0) return nullptr;
        V4l2Mapping mapping = device.Map(b.m.offset, b.length);
        if (!mapping.data()) return nullptr;
        stream->mappings_.push_back(std::move(mapping));
    }
    return stream;
}

V4l2Stream::~V4l2Stream() {
    Stop();
    mappings_.clear();
    // Streaming is stopped and every mapping removed before REQBUFS with count 0 frees the
    // driver's buffers.
    if (requested_) {
        v4l2_requestbuffers release{};
        release.count = 0;
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        device_.Ioctl(VIDIOC_REQBUFS, &release, "VIDIOC_REQBUFS");
    }
}

bool V4l2Stream::Start() {
    if (on_) return true;
    for (uint32_t i = 0; i < mappings_.size(); ++i)
        if (Requeue(i) != 0) return false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (device_.Ioctl(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON") != 0) {
        // The queued buffers go back with STREAMOFF.
        device_.Ioctl(VIDIOC_STREAMOFF, &type, "VIDIOC_STREAMOFF");
        return false;
    }
    on_ = true;
    return true;
}

void V4l2Stream::Stop() {
    if (!on_) return;
    on_ = false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    device_.Ioctl(VIDIOC_STREAMOFF, &type, "VIDIOC_STREAMOFF");
}

int V4l2Stream::Dequeue(V4l2Frame* frame) {
    v4l2_buffer b = MmapBuffer(0);
    // EAGAIN, which the non-blocking descriptor gives when no buffer is ready, is returned without
    // a log.
    if (int error = device_.Ioctl(VIDIOC_DQBUF, &b, "VIDIOC_DQBUF", {EAGAIN})) return error;
    if (b.index >= mappings_.size()) {
        TLOG_ERROR("v4l2", "VIDIOC_DQBUF on %s: buffer %u was never mapped", device_.path().c_str(), b.index);
        return EIO;
    }
    const V4l2Mapping& m = mappings_[b.index];
    frame->index = b.index;
    frame->data = m.data();
    // bytesused is clamped to the mapping's length, so readers stay inside the mapped buffer.
    frame->bytesUsed = b.bytesused <= m.length() ? b.bytesused : m.length();
    // Seconds and microseconds become nanoseconds; for example, 2 s and 500 µs give 2,000,500,000
    // ns.
    frame->timestampNs =
        static_cast<int64_t>(b.timestamp.tv_sec) * 1'000'000'000 + static_cast<int64_t>(b.timestamp.tv_usec) * 1000;
    frame->sequence = b.sequence;
    frame->corrupt = (b.flags & V4L2_BUF_FLAG_ERROR) != 0;
    return 0;
}

int V4l2Stream::Requeue(uint32_t index) {
    v4l2_buffer b = MmapBuffer(index);
    return device_.Ioctl(VIDIOC_QBUF, &b, "VIDIOC_QBUF");
}

}  // namespace tarnelo
