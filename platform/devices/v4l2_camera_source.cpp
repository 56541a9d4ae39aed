/*
 * Lists the V4L2 nodes that are streaming capture devices as camera entries and registers that
 * listing as the hardware camera source. Each entry carries the card name and a factory that opens
 * the node again by its path. The device operations used for listing are a process-wide value
 * behind a mutex; ScopedV4l2DeviceOps swaps in its own for its lifetime and puts the previous ones
 * back.
 */
#include "devices/v4l2_camera_source.h"

#include <mutex>

#include "devices/v4l2_camera.h"
#include "devices/v4l2_device.h"
#include "kernel32/utf.h"
#include "log.h"

namespace tarnelo {
namespace {

std::mutex& OpsMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<V4l2DeviceOps>& CurrentOps() {
    // This is made on the first call. In this file it is read and replaced only while OpsMutex is
    // held.
    static std::shared_ptr<V4l2DeviceOps> ops = SystemV4l2DeviceOps();
    return ops;
}

}  // namespace

std::vector<DeviceEntry> ListV4l2Cameras(const std::shared_ptr<V4l2DeviceOps>& ops) {
    std::vector<DeviceEntry> cameras;
    for (const std::string& path : ops->ListNodes()) {
        // The device opened to check it is closed at the end of each loop pass. The factory opens
        // it again when a camera is made.
        std::unique_ptr<V4l2Device> device = V4l2Device::Open(ops, path);
        if (!device) continue;  // logged; busy or gone, the others may still do
        std::string card;
        uint32_t caps = 0;
        if (!device->QueryCapabilities(&card, &caps)) continue;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
            TLOG_DEBUG("v4l2", "%s (%s) is no streaming capture device", path.c_str(), card.c_str());
            continue;
        }
        // The factory captures ops and path by value, so it still works with the same operations
        // after a scoped swap has ended.
        cameras.push_back({FromUtf8(card), [ops, path](REFIID riid, void** ppv) {
                               return CreateV4l2Camera(ops, path, riid, ppv);
                           }});
    }
    return cameras;
}

void RegisterV4l2Cameras() {
    SetHardwareCameraSource([] {
        std::shared_ptr<V4l2DeviceOps> ops;
        {
            std::lock_guard lock(OpsMutex());
            // Only the copy is taken under the lock, and the listing runs unlocked on that copy.
            ops = CurrentOps();
        }
        return ListV4l2Cameras(ops);
    });
}

ScopedV4l2DeviceOps::ScopedV4l2DeviceOps(std::shared_ptr<V4l2DeviceOps> ops) {
    std::lock_guard lock(OpsMutex());
    // The destructor restores `previous_`, so nested scopes have to end in the reverse order to
    // leave the right operations in place.
    previous_ = std::exchange(CurrentOps(), std::move(ops));
}

ScopedV4l2DeviceOps::~ScopedV4l2DeviceOps() {
    std::lock_guard lock(OpsMutex());
    CurrentOps() = std::move(previous_);
}

}  // namespace tarnelo
