/*
 * Implements the IMoniker methods for one DeviceEntry. BindToObject defers to the entry's bind
 * function, BindToStorage builds a new property bag holding the friendly name, and GetClassID
 * reports no class. Failures are logged with the device name converted to UTF-8.
 */
#include "dshow/moniker.h"

#include <string>

#include "com/property_bag.h"
#include "kernel32/utf.h"
#include "log.h"

namespace tarnelo {
namespace {

std::string Narrow(const std::u16string& text) { return ToUtf8(text); }

}  // namespace

HRESULT Moniker::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_NULL;
    return E_NOTIMPL;
}

HRESULT Moniker::BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!device_.bind) {
        TLOG_ERROR("devenum", "device \"%s\" has no object to bind", Narrow(device_.friendlyName).c_str());
        return MK_E_NOOBJECT;
    }
    // A failing bind function's HRESULT is logged and returned as it is, with *ppv cleared.
    HRESULT hr = device_.bind(riid, ppv);
    if (FAILED(hr)) {
        TLOG_ERROR("devenum", "binding device \"%s\" failed: 0x%08X", Narrow(device_.friendlyName).c_str(),
                   static_cast<unsigned>(hr));
        *ppv = nullptr;
    }
    return hr;
}

HRESULT Moniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IPropertyBag) return E_NOINTERFACE;
    // Each call builds a new bag, so bags handed out earlier are not shared with later callers.
    auto bag = MakeComObject<PropertyBag>();
    HRESULT hr = bag->WriteString(u"FriendlyName", device_.friendlyName);
    if (FAILED(hr)) {
        TLOG_ERROR("devenum", "no memory for the property bag of \"%s\"", Narrow(device_.friendlyName).c_str());
        return hr;
    }
    *ppv = static_cast<IPropertyBag*>(bag.detach());
    return S_OK;
}

}  // namespace tarnelo
