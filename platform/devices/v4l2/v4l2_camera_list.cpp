/*
 * Lists the V4L2 nodes through a set of device operations, keeps those that report both video
 * capture and streaming, and orders them by bus info and then node position; each entry carries
 * the card name and a factory that makes a V4l2Camera on that path with the same operations. The
 * operations used for registration sit in a function-local static guarded by a mutex. The
 * registered source copies the pointer under the lock and enumerates outside it, so swapping
 * operations never waits on a slow enumeration. ScopedV4l2DeviceOps swaps in new operations and
 * puts the previous ones back when it ends, so scopes must end in reverse order.
 */
#include "devices/v4l2/v4l2_camera_list.h"

#include <algorithm>
#include <mutex>

#include "devices/v4l2/v4l2_camera.h"
#include "devices/v4l2/v4l2_device.h"
#include "kernel32/utf.h"
#include "log.h"

namespace tarnelo {
namespace {

std::mutex& OpsMutex() {
    static std::mutex m;
    return m;
}

// Holds the system operations from first use on; it is read and replaced only while OpsMutex is
// held.
std::shared_ptr<V4l2DeviceOps>& CurrentOps() {
    static std::shared_ptr<V4l2DeviceOps> ops = SystemV4l2DeviceOps();
    return ops;
}

}  // namespace

std::vector<DeviceEntry> ListV4l2Cameras(const std::shared_ptr<V4l2DeviceOps>& ops) {
    struct Found {
        std::string busInfo;
        size_t node;  // position in node order
        std::string path, card;
    };
    std::vector<Found> found;
    std::vector<std::string> nodes = ops->ListNodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const std::string& path = nodes[i];
        std::unique_ptr<V4l2Device> device = V4l2Device::Open(ops, path);
        if (!device) continue;  // logged; busy or gone, the others may still do
        std::string card, busInfo;
        uint32_t caps = 0;
        if (!device->QueryCapabilities(&card, &caps, &busInfo)) continue;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
            TLOG_DEBUG("v4l2", "%s (%s) is no streaming capture device", path.c_str(), card.c_str());
            continue;
        }
        found.push_back({std::move(busInfo), i, path, std::move(card)});
    }
    // By port path, so that the same camera comes first whatever number the system gave its node.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Nodes with equal bus info keep their listing order: two nodes of one camera at positions
        // 0 and 3 come out 0 then 3.
        return a.busInfo != b.busInfo ? a.busInfo < b.busInfo : a.node < b.node;
    });
    std::vector<DeviceEntry> cameras;
    for (Found& f : found)
        cameras.push_back({FromUtf8(f.card), [ops, path = f.path](REFIID riid, void** ppv) {
                               return CreateV4l2Camera(ops, path, riid, ppv);
                           }});
    return cameras;
}

void RegisterV4l2Cameras() {
    SetHardwareCameraSource([] {
        std::shared_ptr<V4l2DeviceOps> ops;
        {
            std::lock_guard lock(OpsMutex());
            ops = CurrentOps();
        }
        return ListV4l2Cameras(ops);
    });
}

ScopedV4l2DeviceOps::ScopedV4l2DeviceOps(std::shared_ptr<V4l2DeviceOps> ops) {
    std::lock_guard lock(OpsMutex());
    // std::exchange hands back the operations in place before, which the destructor restores.
    previous_ = std::exchange(CurrentOps(), std::move(ops));
}

ScopedV4l2DeviceOps::~ScopedV4l2DeviceOps() {
    std::lock_guard lock(OpsMutex());
    CurrentOps() = std::move(previous_);
}

}  // namespace tarnelo
