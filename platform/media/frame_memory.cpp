#include "media/frame_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarnelo {
namespace {
// Below this a frame is a thumbnail or a compressed one: not worth a descriptor of its own.
constexpr size_t kSmallestShared = 64 * 1024;
std::atomic<uint64_t> lastId{0};
}  // namespace

FrameMemory::FrameMemory(uint8_t* data, size_t size, int fd) : data_(data), size_(size), fd_(fd), id_(++lastId) {}

std::shared_ptr<FrameMemory> FrameMemory::Make(size_t size, Pages pages) {
#if defined(__linux__)
    if (size >= kSmallestShared) {
        const int fd = memfd_create("tarnelo-frame", MFD_CLOEXEC);
        if (fd >= 0) {
            void* mapped = MAP_FAILED;
            if (ftruncate(fd, static_cast<off_t>(size)) == 0)
                mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                              MAP_SHARED | (pages == Pages::TouchedNow ? MAP_POPULATE : 0), fd, 0);
            if (mapped != MAP_FAILED)
                return std::shared_ptr<FrameMemory>(new FrameMemory(static_cast<uint8_t*>(mapped), size, fd));
            close(fd);
        }
        // Out of descriptors or memory files: ordinary memory still shows, through a copy.
    }
#endif
    auto* data = static_cast<uint8_t*>(pages == Pages::TouchedNow ? std::malloc(size ? size : 1)
                                                                  : std::calloc(size ? size : 1, 1));
    if (!data) return nullptr;
    if (pages == Pages::TouchedNow) std::memset(data, 0, size);  // zeroed by writing: every page touched now
    return std::shared_ptr<FrameMemory>(new FrameMemory(data, size, -1));
}

FrameMemory::~FrameMemory() {
#if defined(__linux__)
    if (fd_ >= 0) {
        munmap(data_, size_);
        close(fd_);
        return;
    }
#endif
    std::free(data_);
}

}  // namespace tarnelo
