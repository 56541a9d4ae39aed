// Sees the free space of a file's file system run low while the file grows, before a write fails.
//
// The margin is the larger of 64 MiB and two seconds of what the file took lately, or the
// TARNELO_MIN_FREE_BYTES setting when it is set (tests). The file system is asked at most once a second.
#ifndef TARNELO_PLATFORM_MEDIA_FREE_SPACE_WATCH_H
#define TARNELO_PLATFORM_MEDIA_FREE_SPACE_WATCH_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace tarnelo {

class FreeSpaceWatch {
public:
    static constexpr uint64_t kMinimumMargin = 64ull << 20;

    // One thread at a time (the writer's). Counts `written` more bytes into the file open as fd; true once
    // the space left is under the margin (and from then on).
    bool Low(int fd, uint64_t written);

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastCheck_;
    uint64_t sinceCheck_ = 0;
    uint64_t rate_ = 0;  // bytes a second, as of the last check
    bool low_ = false;
};

}  // namespace tarnelo

#endif
