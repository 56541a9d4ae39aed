// The moniker of one device: its property bag holds "FriendlyName"; binding makes the device's object.
#ifndef TARNELO_PLATFORM_MONIKER_H
#define TARNELO_PLATFORM_MONIKER_H

#include "com/com_object.h"
#include "dshow/device_registry.h"

namespace tarnelo {

// Any thread.
class Moniker : public ComObject<IMoniker> {
public:
    explicit Moniker(DeviceEntry device) : device_(std::move(device)) {}

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // The device's object, created anew by each call.
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override;
    // IPropertyBag only, with "FriendlyName" as VT_BSTR.
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override;

private:
    DeviceEntry device_;
};

}  // namespace tarnelo

#endif
