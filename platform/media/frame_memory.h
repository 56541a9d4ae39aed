// Memory for one frame. A large one lives in a memory file (memfd) that the window system can map as it is,
// so that a frame decoded or converted into it reaches the screen without a copy; a small one, or any on a
// system without memory files, is ordinary memory. Zero-filled; every page is touched when made, so that a
// stream does not fault pages in, unless the memory is for frames that are seldom filled. Any thread.
#ifndef TARNELO_PLATFORM_MEDIA_FRAME_MEMORY_H
#define TARNELO_PLATFORM_MEDIA_FRAME_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarnelo {

class FrameMemory {
public:
    enum class Pages {
        TouchedNow,  // every frame is written: its pages are faulted in now, not on the stream
        OnFirstUse,  // few frames are ever written (converted only when read): pages cost memory once used
    };
    // Null when the memory cannot be had.
    static std::shared_ptr<FrameMemory> Make(size_t size, Pages pages = Pages::TouchedNow);
    ~FrameMemory();
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // The memory file, open for as long as the memory lives; -1 for ordinary memory.
    int fd() const { return fd_; }
    // Distinct for each memory made in this process, never reused.
    uint64_t id() const { return id_; }

private:
    FrameMemory(uint8_t* data, size_t size, int fd);
    uint8_t* data_;
    size_t size_;
    int fd_;
    uint64_t id_;
};

}  // namespace tarnelo

#endif
