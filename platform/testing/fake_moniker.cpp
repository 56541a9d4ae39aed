#include "testing/fake_moniker.h"

#include "testing/fake_property_bag.h"

namespace tarnelo::testing {

HRESULT FakeMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IBaseFilter> filter = device_.filter ? device_.filter() : nullptr;
    if (!filter) return MK_E_NOOBJECT;
    return filter->QueryInterface(riid, ppv);
}

HRESULT FakeMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (device_.storageFails) return E_FAIL;
    auto bag = MakeComObject<FakePropertyBag>(device_.name, device_.nameFails);
    return bag->QueryInterface(riid, ppv);
}

MonikerFactory MakeFakeDevice(FakeDevice device) {
    return [device] { return ComPtr<IMoniker>(MakeComObject<FakeMoniker>(device)); };
}

std::function<ComPtr<IBaseFilter>()> Always(ComPtr<IBaseFilter> filter) {
    return [filter] { return filter; };
}

}  // namespace tarnelo::testing
