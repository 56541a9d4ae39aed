/*
 * Stores named VARIANTs in a map under one mutex. Write keeps a deep copy made by VariantCopy, and
 * Read hands back another copy, so the caller and the bag each own and clear their own strings and
 * references. The destructor clears every stored value. WriteString wraps text in a temporary BSTR
 * variant, writes it through Write, then frees the temporary.
 */
#include "com/property_bag.h"

#include "log.h"

namespace tarnelo {

PropertyBag::~PropertyBag() {
    for (auto& [name, value] : values_) VariantClear(&value);
}

HRESULT PropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    if (!name || !value) return E_POINTER;
    std::lock_guard lock(mutex_);
    auto it = values_.find(name);
    if (it == values_.end()) return E_INVALIDARG;
    // For example, a stored VT_BSTR read into a VT_I4 variant fails, while a VT_EMPTY or VT_BSTR
    // variant succeeds.
    if (value->vt != VT_EMPTY && value->vt != it->second.vt) return DISP_E_TYPEMISMATCH;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &it->second);
    if (FAILED(hr)) {
        TLOG_ERROR("com", "property bag: no memory to copy a value");
        return hr;
    }
    // The caller's variant holds only its requested type, nothing to free.
    *value = copy;
    return S_OK;
}

HRESULT PropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, value);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    // The copy is made before locking. A duplicate name clears the old stored value before the new
    // copy replaces it.
    auto [it, added] = values_.try_emplace(name, copy);
    if (!added) {
        VariantClear(&it->second);
        it->second = copy;
    }
    return S_OK;
}

HRESULT PropertyBag::WriteString(const std::u16string& name, const std::u16string& text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!value.bstrVal) return E_OUTOFMEMORY;
    HRESULT hr = Write(name.c_str(), &value);
    VariantClear(&value);
    return hr;
}

}  // namespace tarnelo
