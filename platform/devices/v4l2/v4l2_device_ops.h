// The system calls the V4L2 camera makes on its device nodes, behind one interface: the real calls by
// default, a stand-in device in tests (this kernel may have no V4L2 device at all). The calls keep their
// POSIX shape: -1 (MAP_FAILED for Mmap) with errno set on failure.
//
// Threads: any; an implementation is safe for concurrent calls (the GUI thread sets controls while the
// streaming thread dequeues buffers).
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_DEVICE_OPS_H
#define TARNELO_PLATFORM_DEVICES_V4L2_DEVICE_OPS_H

#include <poll.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnelo {

class V4l2DeviceOps {
public:
    virtual ~V4l2DeviceOps() = default;

    // The video device nodes present now (/dev/video0, /dev/video1, ...), in number order.
    virtual std::vector<std::string> ListNodes() = 0;
    virtual int Open(const std::string& path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;
    // The set may mix device descriptors with ordinary ones (a wake-up eventfd).
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
    // The serial number of the USB device a node belongs to; empty when it has none (or is no USB device).
    virtual std::string UsbSerial(const std::string& node) { return {}; }
};

// The real system calls; one shared instance.
std::shared_ptr<V4l2DeviceOps> SystemV4l2DeviceOps();

}  // namespace tarnelo

#endif
