/*
 * Latches a file's deletion: fstat on the open descriptor, at most once per look interval, and a
 * zero link count means no name is left.
 */
#include "media/file_name_watch.h"

#include <sys/stat.h>

#include <atomic>

#include "log.h"

namespace tarnelo {
namespace {

// One interval in milliseconds for every watch in the process, atomic because any thread may set
// it.
std::atomic<std::chrono::milliseconds::rep> gLookIntervalMs{1000};

}  // namespace

void FileNameWatch::SetLookInterval(std::chrono::milliseconds interval) { gLookIntervalMs = interval.count(); }

bool FileNameWatch::Gone(int fd) {
    if (gone_) return true;
    const Clock::time_point now = Clock::now();
    // The first call always looks, as lastCheck_ is empty.
    if (lastCheck_ && now - *lastCheck_ < std::chrono::milliseconds(gLookIntervalMs.load(std::memory_order_relaxed)))
        return false;
    lastCheck_ = now;
    struct stat st;
    // A failed fstat counts as still named.
    if (::fstat(fd, &st) != 0 || st.st_nlink > 0) return false;
    TLOG_ERROR("file", "the file being written was deleted (or its folder removed): it ends here");
    gone_ = true;
    return true;
}

}  // namespace tarnelo
