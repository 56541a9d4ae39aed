/*
 * Supplies the real system calls behind V4l2DeviceOps. Open, close, ioctl, mmap, munmap and poll
 * pass straight through. ListNodes scans /dev for videoN entries, and UsbSerial reads the USB
 * serial from sysfs. Every caller shares one instance.
 */
#include "devices/v4l2/v4l2_device_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "unique_fd.h"

namespace tarnelo {
namespace {

// The number of a node named videoN, or -1 for any other name.
long NodeNumber(const char* name) {
    // A name is accepted only when digits follow "video" to its end; "video" alone or "video0x"
    // gives -1.
    if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') return -1;
    char* end = nullptr;
    long n = std::strtol(name + 5, &end, 10);
    return *end == '\0' && n >= 0 ? n : -1;
}

class SystemOps final : public V4l2DeviceOps {
public:
    std::vector<std::string> ListNodes() override {
        std::vector<std::pair<long, std::string>> found;
        if (DIR* dir = opendir("/dev")) {
            while (dirent* entry = readdir(dir)) {
                long n = NodeNumber(entry->d_name);
                if (n >= 0) found.emplace_back(n, std::string("/dev/") + entry->d_name);
            }
            closedir(dir);
        }
        // The pairs sort by number first, so /dev/video10 comes after /dev/video2 whatever order
        // readdir returned.
        std::sort(found.begin(), found.end());
        std::vector<std::string> nodes;
        for (auto& f : found) nodes.push_back(std::move(f.second));
        return nodes;
    }
    int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
    int Close(int fd) override { return ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override {
        return ::mmap(nullptr, length, prot, flags, fd, offset);
    }
    int Munmap(void* address, size_t length) override { return ::munmap(address, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }
    std::string UsbSerial(const std::string& node) override {
        // The node's device is the USB interface; the USB device above it holds the serial.
        std::string name = node.substr(node.find_last_of('/') + 1);
        // The ../serial step climbs from the interface's sysfs directory to the USB device. A
        // missing file, as for a non-USB node, gives an empty serial.
        std::string path = "/sys/class/video4linux/" + name + "/device/../serial";
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) return {};
        char text[256];
        // At most 255 bytes are read, and a failed read gives an empty string. Trailing
        // whitespace, such as the newline sysfs appends, is trimmed below.
        ssize_t n = ::read(fd.get(), text, sizeof text - 1);
        std::string serial(text, n > 0 ? static_cast<size_t>(n) : 0);
        while (!serial.empty() && std::isspace(static_cast<unsigned char>(serial.back()))) serial.pop_back();
        return serial;
    }
};

}  // namespace

std::shared_ptr<V4l2DeviceOps> SystemV4l2DeviceOps() {
    // A function-local static is created once, thread-safely, on the first call, and every caller
    // gets the same shared instance.
    static const std::shared_ptr<V4l2DeviceOps> ops = std::make_shared<SystemOps>();
    return ops;
}

}  // namespace tarnelo
