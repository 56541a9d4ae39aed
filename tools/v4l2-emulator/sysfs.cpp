// The sysfs files of the emulated nodes, as Linux shows them for a UVC camera's video nodes: clients find
// what a node is from /sys/dev/char/MAJOR:MINOR/uevent, and its name, index and USB serial number under
// /sys/class/video4linux/videoN/.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "device.h"
#include "emulator.h"
#include "real_calls.h"

namespace v4l2emu {

namespace {

// The node a path's directory names, and the rest of the path after it ("uevent", "device/../serial").
bool NodeOfPath(const char* path, int* number, const char** rest) {
    static constexpr char kClass[] = "/sys/class/video4linux/video", kChar[] = "/sys/dev/char/";
    const char* p;
    bool media = false;
    if (std::strncmp(path, kClass, sizeof kClass - 1) == 0) {
        p = path + sizeof kClass - 1;
    } else if (std::strncmp(path, kChar, sizeof kChar - 1) == 0) {
        p = path + sizeof kChar - 1;
        char* end;
        long major = std::strtol(p, &end, 10);
        if (end == p || *end != ':' || (major != kVideoMajor && major != kMediaMajor)) return false;
        media = major == kMediaMajor;
        p = end + 1;
    } else {
        return false;
    }
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || (*p != '/' && *p != 0)) return false;
    *number = std::atoi(digits) + (media ? kMediaNode : 0);
    *rest = *p ? p + 1 : p;
    return true;
}

}  // namespace

SysfsAnswer SysfsFile(const char* path, std::string* text) {
    int number;
    const char* rest;
    if (!path || !NodeOfPath(path, &number, &rest)) return SysfsAnswer::NotOurs;
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    if (IsMediaNode(number)) {
        const Device* d = MediaDevice(s, number);
        if (!d) return SysfsAnswer::NotOurs;
        if (!d->live.front()) return SysfsAnswer::Missing;
        const std::string minor = std::to_string(number - kMediaNode), file = rest;
        if (file == "uevent")
            *text = "MAJOR=" + std::to_string(kMediaMajor) + "\nMINOR=" + minor + "\nDEVNAME=media" + minor + "\n";
        else if (file == "dev")
            *text = std::to_string(kMediaMajor) + ":" + minor + "\n";
        else
            return SysfsAnswer::Missing;
        return SysfsAnswer::File;
    }
    auto it = s.byNumber.find(number);
    if (it == s.byNumber.end()) return SysfsAnswer::NotOurs;
    const Device& d = *it->second.first;
    const size_t index = it->second.second;
    if (!d.live[index]) return SysfsAnswer::Missing;
    const std::string file = rest;
    const std::string n = std::to_string(number);
    if (file == "uevent") {
        *text = "MAJOR=" + std::to_string(kVideoMajor) + "\nMINOR=" + n + "\nDEVNAME=video" + n + "\n";
    } else if (file == "dev") {
        *text = std::to_string(kVideoMajor) + ":" + n + "\n";
    } else if (file == "name") {
        *text = d.card + "\n";
    } else if (file == "index") {
        // Counted among the nodes of the one USB interface: capture 0, metadata 1.
        *text = std::to_string(index % 2) + "\n";
    } else if (file == "device/../serial") {
        // A USB device without a serial string has no such file.
        if (d.desc.serial.empty()) return SysfsAnswer::Missing;
        *text = d.desc.serial + "\n";
    } else {
        return SysfsAnswer::Missing;
    }
    return SysfsAnswer::File;
}

bool SysfsDirectory(const char* path, std::string* real) {
    int number;
    const char* rest;
    if (!path || !NodeOfPath(path, &number, &rest)) return false;
    std::string dir = rest;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && (dir != "device" || IsMediaNode(number))) return false;
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    const Device* device = nullptr;
    if (IsMediaNode(number)) {
        device = MediaDevice(s, number);
        if (!device || !device->live.front()) return false;
    } else {
        auto it = s.byNumber.find(number);
        if (it == s.byNumber.end() || !it->second.first->live[it->second.second]) return false;
        device = it->second.first;
    }
    size_t index = 0;
    while (s.devices[index].get() != device) ++index;
    // Real directories stand in: a node's own (its files are answered by name), and its device's, which
    // holds what clients look for there, the name of the device's media node.
    static std::string root;
    if (root.empty()) {
        char made[] = "/tmp/v4l2-emulator-sysfs.XXXXXX";
        if (!mkdtemp(made)) return false;
        root = made;
        std::atexit([] { std::filesystem::remove_all(root); });
    }
    std::error_code ignored;
    if (dir.empty()) {
        *real = root + "/" + NodeName(number);
        std::filesystem::create_directory(*real, ignored);
        return true;
    }
    *real = root + "/device" + std::to_string(index);
    std::filesystem::create_directory(*real, ignored);
    std::ofstream(*real + "/media" + std::to_string(index));
    return true;
}

int OpenText(const std::string& text) {
    int fd = memfd_create("sysfs", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        int error = errno;
        real::Close(fd);
        return errno = error, -1;
    }
    return fd;
}

}  // namespace v4l2emu
