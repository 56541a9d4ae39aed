// The sysfs files of the emulated nodes.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device.h"
#include "emulator.h"
#include "real_calls.h"

namespace v4l2emu {

bool IsSerialPath(const char* path, int* number) {
    static constexpr char kPrefix[] = "/sys/class/video4linux/video", kSuffix[] = "/device/../serial";
    if (!path || std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* p = path + sizeof kPrefix - 1;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || std::strcmp(p, kSuffix) != 0) return false;
    int n = std::atoi(digits);
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    if (!s.byNumber.count(n)) return false;
    *number = n;
    return true;
}

int OpenSerial(int number) {
    std::string text;
    {
        State& s = Emulator();
        std::lock_guard lock(s.mutex);
        auto it = s.byNumber.find(number);
        if (it == s.byNumber.end() || !it->second.first->live[it->second.second]) return errno = ENOENT, -1;
        text = it->second.first->desc.serial;
    }
    // A USB device without a serial string has no such file.
    if (text.empty()) return errno = ENOENT, -1;
    text += "\n";
    int fd = memfd_create("serial", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        int error = errno;
        real::Close(fd);
        return errno = error, -1;
    }
    return fd;
}

}  // namespace v4l2emu
