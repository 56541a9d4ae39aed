/*
 * Loops over pread and pwrite until whole buffers move, and opens a recording's file only if it is
 * still the empty one reserved for it.
 */
#include "media/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarnelo {

int WriteAllAt(int fd, uint64_t offset, const uint8_t* data, size_t size) {
    // pwrite may take fewer bytes than asked, so data, size and offset advance together until none
    // are left.
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

int ReadAllAt(int fd, uint64_t offset, uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // End of file before size bytes fails the read rather than leaving the buffer half filled.
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

int OpenReservedFile(const std::string& path, UniqueFd* out) {
    // Non-blocking only so that a device or FIFO put at the name cannot hold the open up; it is refused below.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Only a missing name leads to creation, and O_EXCL fails if a file appeared there in between.
    if (!fd.valid() && errno == ENOENT)
        fd = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // O_NOFOLLOW makes a symlink at the name fail with ELOOP, which is reported as EEXIST like any
    // other substitute.
    if (!fd.valid()) return errno == ELOOP ? EEXIST : errno;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errno;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Accepts only an empty regular file with one name, owned by the effective user, and then
    // turns blocking I/O back on.
    if (!S_ISREG(st.st_mode) || st.st_size != 0 || st.st_nlink != 1 || st.st_uid != ::geteuid() || flags < 0 ||
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return EEXIST;
    *out = std::move(fd);
    return 0;
}

bool NamesOpenFile(const std::string& path, int fd) {
    // lstat compares a link at the name as itself, not its target; device and inode together
    // identify the file.
    struct stat named, open;
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

}  // namespace tarnelo
