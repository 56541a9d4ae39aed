/*
 * Implements the fake device moniker and its helpers. BindToStorage gives a new property bag
 * holding the device name, and BindToObject asks the device's filter factory on every bind.
 * MakeFakeDevice yields a factory that builds a new moniker from the device on each call.
 */
#include "testing/fake_moniker.h"

#include "testing/fake_property_bag.h"

namespace tarnelo::testing {

std::u16string FriendlyName(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    if (moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()) != S_OK) return u"<no storage>";
    VARIANT name;
    VariantInit(&name);
    if (bag->Read(u"FriendlyName", &name, nullptr) != S_OK || name.vt != VT_BSTR) return u"<no name>";
    std::u16string text(name.bstrVal);
    VariantClear(&name);
    return text;
}

HRESULT FakeMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An empty factory and a null result both mean there is nothing to bind, so both give
    // MK_E_NOOBJECT.
    ComPtr<IBaseFilter> filter = device_.filter ? device_.filter() : nullptr;
    if (!filter) return MK_E_NOOBJECT;
    return filter->QueryInterface(riid, ppv);
}

HRESULT FakeMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // storageFails is checked before any bag is made, so no name can be read at all.
    if (device_.storageFails) return E_FAIL;
    auto bag = MakeComObject<FakePropertyBag>(device_.name, device_.nameFails);
    return bag->QueryInterface(riid, ppv);
}

MonikerFactory MakeFakeDevice(FakeDevice device) {
    // The device is captured by value, so every moniker the factory makes starts from the same
    // settings.
    return [device] { return ComPtr<IMoniker>(MakeComObject<FakeMoniker>(device)); };
}

std::function<ComPtr<IBaseFilter>()> Always(ComPtr<IBaseFilter> filter) {
    return [filter] { return filter; };
}

}  // namespace tarnelo::testing
