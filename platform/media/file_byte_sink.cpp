#include "media/file_byte_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log.h"

namespace tarnelo {
namespace {
constexpr const char* kLog = "file";
}

std::unique_ptr<FileByteSink> FileByteSink::Create(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        TLOG_ERROR(kLog, "create %s: %s", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<FileByteSink>(new FileByteSink(fd, path));
}

FileByteSink::~FileByteSink() {
    if (::close(fd_) != 0) TLOG_ERROR(kLog, "close %s: %s", path_.c_str(), std::strerror(errno));
}

bool FileByteSink::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            TLOG_ERROR(kLog, "write %s at %llu: %s", path_.c_str(), static_cast<unsigned long long>(offset),
                       std::strerror(errno));
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace tarnelo
