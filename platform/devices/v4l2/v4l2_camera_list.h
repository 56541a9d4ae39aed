// The V4L2 cameras as the device enumerator lists them: one entry per node that is a streaming video
// capture device (a camera's metadata node is not), named by the driver's card name, bound to a
// V4l2Camera on that node.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_LIST_H
#define TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_LIST_H

#include <memory>
#include <vector>

#include "devices/v4l2/v4l2_device_ops.h"
#include "dshow/device_registry.h"

namespace tarnelo {

// Any thread. The cameras attached now, in the order of their port paths (bus info), nodes of one
// camera in node order.
std::vector<DeviceEntry> ListV4l2Cameras(const std::shared_ptr<V4l2DeviceOps>& ops);

// Any thread. Makes the device registry list the cameras reached through the current operations (the
// system's, unless a ScopedV4l2DeviceOps stands in). Called once, by the platform's class registration.
void RegisterV4l2Cameras();

// For tests: until the scope ends, the registered cameras are those of these operations (a stand-in
// device). Scopes nest.
class ScopedV4l2DeviceOps {
public:
    explicit ScopedV4l2DeviceOps(std::shared_ptr<V4l2DeviceOps> ops);
    ~ScopedV4l2DeviceOps();
    ScopedV4l2DeviceOps(const ScopedV4l2DeviceOps&) = delete;
    ScopedV4l2DeviceOps& operator=(const ScopedV4l2DeviceOps&) = delete;

private:
    std::shared_ptr<V4l2DeviceOps> previous_;
};

}  // namespace tarnelo

#endif
