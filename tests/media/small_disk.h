// A folder that holds only so many bytes, so that writes fail as on a full disk: a tmpfs of that size
// when this process may mount one (root, in a sandbox that allows it), else a limit on the size of this
// process's files (RLIMIT_FSIZE), under which the kernel refuses a write past it (EFBIG).
#ifndef TARNELO_TESTS_MEDIA_SMALL_DISK_H
#define TARNELO_TESTS_MEDIA_SMALL_DISK_H

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include <windows.h>

#include "media_test_support.h"

namespace tarnelo::testing_media {

class SmallDisk {
public:
    explicit SmallDisk(uint64_t bytes) {
        std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tarnelo-test", folder_.File("").c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (mounted_) return;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        // The kernel signals a write past the limit; the write's EFBIG is what matters.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~SmallDisk() {
        Lift();
        if (mounted_) ::umount2(folder_.File("").c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return mounted_ || limited_; }
    std::string File(const std::string& name) const { return folder_.File(name); }
    // The Win32 error a write past the space gives.
    DWORD expectedError() const { return mounted_ ? ERROR_DISK_FULL : ERROR_FILE_TOO_LARGE; }
    // Readers (ffprobe, GStreamer) inherit no limit.
    void Lift() {
        if (!limited_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
        limited_ = false;
    }

private:
    TempDir folder_;
    bool mounted_ = false;
    bool limited_ = false;
    struct rlimit saved_ {};
    sighandler_t previous_ = SIG_DFL;
};

}  // namespace tarnelo::testing_media

#endif
