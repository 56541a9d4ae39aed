/*
 * Implements the system device enumerator and registers its class; each CreateClassEnumerator call
 * builds fresh monikers from the device registry.
 */
#include "dshow/device_enumerator.h"

#include "com/class_registry.h"
#include "com/enumerator.h"
#include "dshow/device_registry.h"

namespace tarnelo {

HRESULT DeviceEnumerator::CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    auto monikers = EnumerateDeviceMonikers(category);
    // A category with no device gives S_FALSE and a null enumerator, not an empty one.
    if (monikers.empty()) return S_FALSE;
    *enumerator = MakeComObject<MonikerEnumerator>(std::move(monikers)).detach();
    return S_OK;
}

void RegisterDeviceEnumerator() {
    RegisterComClass(CLSID_SystemDeviceEnum, [](REFIID riid, void** ppv) {
        auto enumerator = MakeComObject<DeviceEnumerator>();
        return enumerator->QueryInterface(riid, ppv);
    });
}

}  // namespace tarnelo
