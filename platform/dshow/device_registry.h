// What the system device enumerator lists for each category: the cameras (V4L2, then the virtual camera
// when the environment enables it) and the platform's encoders. Tests put their own devices first or
// instead.
#ifndef TARNELO_PLATFORM_DEVICE_REGISTRY_H
#define TARNELO_PLATFORM_DEVICE_REGISTRY_H

#include <functional>
#include <string>
#include <vector>

#include <dshow.h>

#include "com/com_ptr.h"

namespace tarnelo {

// One device as the platform knows it: its friendly name and how to make its object.
struct DeviceEntry {
    std::u16string friendlyName;
    // Makes the device's object and returns its interface riid (one reference), as CoCreateInstance does.
    std::function<HRESULT(REFIID riid, void** ppv)> bind;
};

// A device bound through a registered class.
DeviceEntry ClassDevice(std::u16string friendlyName, REFCLSID clsid);

// Lists the hardware cameras now attached, in the system's order.
using CameraSource = std::function<std::vector<DeviceEntry>()>;

// Any thread. The seam for the V4L2 module: its cameras are listed ahead of the virtual camera.
// Replaces the source set before, and returns it; an empty function removes it.
CameraSource SetHardwareCameraSource(CameraSource source);

// Makes one moniker; a new one for each enumeration.
using MonikerFactory = std::function<ComPtr<IMoniker>()>;

// Any thread. The monikers of a category, in enumeration order, made anew (environment read now).
std::vector<ComPtr<IMoniker>> EnumerateDeviceMonikers(REFCLSID category);

// For tests: until the scope ends, the category lists these devices first (Prepend) or only these
// (Replace; an empty list makes the category empty). Scopes nest; the innermost comes first.
class ScopedDeviceCategory {
public:
    enum class Placement { Prepend, Replace };
    ScopedDeviceCategory(REFCLSID category, std::vector<MonikerFactory> devices,
                         Placement placement = Placement::Replace);
    ~ScopedDeviceCategory();
    ScopedDeviceCategory(const ScopedDeviceCategory&) = delete;
    ScopedDeviceCategory& operator=(const ScopedDeviceCategory&) = delete;

private:
    unsigned long id_;
};

}  // namespace tarnelo

#endif
