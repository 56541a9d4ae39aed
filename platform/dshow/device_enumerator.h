// CLSID_SystemDeviceEnum: monikers for the devices of a category, from the device registry.
#ifndef TARNELO_PLATFORM_DEVICE_ENUMERATOR_H
#define TARNELO_PLATFORM_DEVICE_ENUMERATOR_H

#include "com/com_object.h"

namespace tarnelo {

// Any thread.
class DeviceEnumerator : public ComObject<ICreateDevEnum> {
public:
    DeviceEnumerator() = default;

    // S_OK with an enumerator, or S_FALSE and null when the category lists no device.
    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) override;
};

// Joins CLSID_SystemDeviceEnum to the class registry.
void RegisterDeviceEnumerator();

}  // namespace tarnelo

#endif
