// A device moniker with chosen faults: storage that cannot be bound, a name that cannot be read, no
// filter to bind.
#ifndef TARNELO_TESTING_FAKE_MONIKER_H
#define TARNELO_TESTING_FAKE_MONIKER_H

#include <functional>
#include <string>

#include "com/com_object.h"
#include "dshow/device_registry.h"

namespace tarnelo::testing {

struct FakeDevice {
    std::u16string name;
    bool storageFails = false;
    bool nameFails = false;
    // Gives the filter each bind returns; empty, or giving null: the moniker cannot be bound.
    std::function<ComPtr<IBaseFilter>()> filter;
};

class FakeMoniker : public ComObject<IMoniker> {
public:
    explicit FakeMoniker(FakeDevice device) : device_(std::move(device)) {}

    STDMETHOD(GetClassID)(CLSID* clsid) override { return E_NOTIMPL; }
    STDMETHOD(BindToObject)(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override;
    STDMETHOD(BindToStorage)(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) override;

private:
    FakeDevice device_;
};

// For ScopedDeviceCategory: a new FakeMoniker for each enumeration.
MonikerFactory MakeFakeDevice(FakeDevice device);

// The FriendlyName a device moniker's property bag gives, read as the program reads it; "<no storage>" or
// "<no name>" when it cannot be read.
std::u16string FriendlyName(IMoniker* moniker);

// A filter factory that always hands out the same filter.
std::function<ComPtr<IBaseFilter>()> Always(ComPtr<IBaseFilter> filter);

}  // namespace tarnelo::testing

#endif
