// Every control a camera's driver offers, under the driver's own names: what the "Video Proc Amp" and
// "Camera Control" pages do not show is reached through this. The platform's own interface (no
// counterpart in DirectShow); the V4L2 camera filter offers it. Any thread.
#ifndef TARNELO_PLATFORM_DEVICES_DEVICE_CONTROLS_H
#define TARNELO_PLATFORM_DEVICES_DEVICE_CONTROLS_H

#include <linux/videodev2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <objbase.h>

#include "com/interface_traits.h"

TARNELO_GUID(IID_ITarneloDeviceControls, 0x3F0B8E51, 0x6C2A, 0x4D7B, 0x8E, 0x14, 0x5A, 0x90, 0xC1, 0x7D, 0x22, 0x6B);

namespace tarnelo {

// A control as the driver reports it: its V4L2 type (V4L2_CTRL_TYPE_*), range, default, flags
// (V4L2_CTRL_FLAG_*) and menu items.
struct DeviceControl {
    uint32_t id = 0;
    std::u16string name;
    uint32_t type = 0;
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::vector<std::pair<int32_t, std::u16string>> menu;
    uint32_t flags = 0;
    // Shown on "Video Proc Amp" or "Camera Control" (as a value or as an Auto box).
    bool onCameraPages = false;
};

struct IDeviceControls : IUnknown {
    // The controls in the driver's order.
    virtual HRESULT STDMETHODCALLTYPE ListControls(std::vector<DeviceControl>* controls) = 0;
    // The value and the flags as they are now (a change of one control may make another inactive).
    virtual HRESULT STDMETHODCALLTYPE GetControl(uint32_t id, int32_t* value, uint32_t* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetControl(uint32_t id, int32_t value) = 0;

protected:
    ~IDeviceControls() = default;
};

TARNELO_INTERFACE(IDeviceControls, IID_ITarneloDeviceControls, IUnknown);

}  // namespace tarnelo

#endif
