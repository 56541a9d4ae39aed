/*
 * Tracks how fast a file grows and reports when its file system's free space drops under a margin.
 * Low adds each write to a running count, but only consults the file system once a second. At that
 * point it derives the write rate from the bytes counted since the last check. Once the space is
 * low, the result stays true for the life of the object.
 */
#include "media/free_space_watch.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "log.h"

namespace tarnelo {
namespace {

// Read on every check. Unset or empty means no override; trailing non-digits are rejected with a
// warning. A value of 0 means Low never fires, since free space is never below 0.
std::optional<uint64_t> MarginSetting() {
    const char* text = std::getenv("TARNELO_MIN_FREE_BYTES");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (*end) {
        TLOG_WARNING("file", "TARNELO_MIN_FREE_BYTES=%s is not a number of bytes; ignored", text);
        return std::nullopt;
    }
    return value;
}

}  // namespace

bool FreeSpaceWatch::Low(int fd, uint64_t written) {
    if (low_) return true;
    sinceCheck_ += written;
    const Clock::time_point now = Clock::now();
    // The first call checks at once; calls within a second of a check only add bytes.
    if (lastCheck_ && now - *lastCheck_ < std::chrono::seconds(1)) return false;
    if (lastCheck_) {
        double seconds = std::chrono::duration<double>(now - *lastCheck_).count();
        // Example: 100 MiB over 2 s gives 50 MiB/s, so the margin becomes max(64 MiB, 100 MiB) =
        // 100 MiB.
        rate_ = static_cast<uint64_t>(static_cast<double>(sinceCheck_) / seconds);
    }
    lastCheck_ = now;
    sinceCheck_ = 0;

    struct statvfs fs;
    // On failure the counters are already reset, so the next try comes a second later and reports
    // not low.
    if (::fstatvfs(fd, &fs) != 0) {
        TLOG_WARNING("file", "free space unknown: %s", std::strerror(errno));
        return false;
    }
    // Blocks available to unprivileged users times the fragment size.
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    const std::optional<uint64_t> setting = MarginSetting();
    const uint64_t margin = setting ? *setting : std::max(kMinimumMargin, 2 * rate_);
    if (free >= margin) return false;
    TLOG_ERROR("file", "%llu bytes free, under the %llu kept free: the file ends here",
               static_cast<unsigned long long>(free), static_cast<unsigned long long>(margin));
    low_ = true;
    return true;
}

}  // namespace tarnelo
