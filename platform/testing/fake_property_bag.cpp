/*
 * Answers Read only for FriendlyName, giving it as a new BSTR that the caller must free. Other
 * names get E_INVALIDARG, and readFails makes every read fail.
 */
#include "testing/fake_property_bag.h"

namespace tarnelo::testing {

HRESULT FakePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    if (!name || !value) return E_POINTER;
    if (readFails_) return E_FAIL;
    if (std::u16string_view(name) != u"FriendlyName") return E_INVALIDARG;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(friendlyName_.data(), static_cast<UINT>(friendlyName_.size()));
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tarnelo::testing
