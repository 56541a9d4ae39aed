#include "media/file_name_watch.h"

#include <sys/stat.h>

#include "log.h"

namespace tarnelo {

bool FileNameWatch::Gone(int fd) {
    if (gone_) return true;
    const Clock::time_point now = Clock::now();
    if (lastCheck_ && now - *lastCheck_ < std::chrono::seconds(1)) return false;
    lastCheck_ = now;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink > 0) return false;
    TLOG_ERROR("file", "the file being written was deleted (or its folder removed): it ends here");
    gone_ = true;
    return true;
}

}  // namespace tarnelo
