/*
 * Owns the descriptor OpenReservedFile gives and closes it in the destructor, reading and writing
 * at absolute offsets through WriteAllAt and ReadAllAt. After each successful write it checks
 * whether the file has lost its name, then whether free space is low, and latches the first stop
 * reason in error_.
 */
#include "media/file_byte_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel32/win32_error.h"
#include "log.h"
#include "media/file_io.h"

namespace tarnelo {
namespace {
constexpr const char* kLog = "file";
}

std::unique_ptr<FileByteSink> FileByteSink::Create(const std::string& path) {
    int fd = -1;
    // EEXIST means the name now holds something other than the reserved empty file, which gets its
    // own message.
    if (int error = OpenReservedFile(path, &fd)) {
        TLOG_ERROR(kLog, "open %s: %s", path.c_str(),
                   error == EEXIST ? "no longer the empty file reserved for it" : std::strerror(error));
        return nullptr;
    }
    return std::unique_ptr<FileByteSink>(new FileByteSink(fd, path));
}

FileByteSink::~FileByteSink() {
    if (::close(fd_) != 0) TLOG_ERROR(kLog, "close %s: %s", path_.c_str(), std::strerror(errno));
}

bool FileByteSink::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    if (int error = WriteAllAt(fd_, offset, data, size)) {
        TLOG_ERROR(kLog, "write %s at %llu: %s", path_.c_str(), static_cast<unsigned long long>(offset),
                   std::strerror(error));
        uint32_t none = 0;
        // The exchange succeeds only from 0, so the first stop reason stays and later ones never
        // replace it.
        error_.compare_exchange_strong(none, Win32ErrorFromErrno(error));
        return false;
    }
    uint32_t none = 0;
    if (nameWatch_.Gone(fd_)) {
        // The bytes went in, but a deleted file loses them, so the write reports failure.
        error_.compare_exchange_strong(none, static_cast<uint32_t>(ERROR_FILE_INVALID));
        return false;
    }
    // Low space still returns true, so the writes that finish the file keep going through.
    if (space_.Low(fd_, size)) error_.compare_exchange_strong(none, static_cast<uint32_t>(ERROR_DISK_FULL));
    return true;
}

bool FileByteSink::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
    return ReadAllAt(fd_, offset, data, size) == 0;
}

bool FileByteSink::Truncate(uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    TLOG_ERROR(kLog, "truncate %s: %s", path_.c_str(), std::strerror(errno));
    return false;
}

bool FileByteSink::Sync() { return ::fdatasync(fd_) == 0; }

}  // namespace tarnelo
