// Sees a file lose its name while it is written (the file deleted, or its folder removed): everything written
// into it is then lost with it, so the recording had better end and say so. The file is looked at (its link
// count) with the first write and then at most once a second.
#ifndef TARNELO_PLATFORM_MEDIA_FILE_NAME_WATCH_H
#define TARNELO_PLATFORM_MEDIA_FILE_NAME_WATCH_H

#include <chrono>
#include <optional>

namespace tarnelo {

class FileNameWatch {
public:
    // One thread at a time (the writer's). True once the file open as fd has no name left (and from then on).
    bool Gone(int fd);
    // Any thread: how long after a look the next may come (a second); tests make every write look, so that
    // they need not wait for a second to pass.
    static void SetLookInterval(std::chrono::milliseconds interval);

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> lastCheck_;
    bool gone_ = false;
};

}  // namespace tarnelo

#endif
