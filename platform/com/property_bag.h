// A property bag in memory: named values, read back as copies.
#ifndef TARNELO_PLATFORM_PROPERTY_BAG_H
#define TARNELO_PLATFORM_PROPERTY_BAG_H

#include <map>
#include <mutex>
#include <string>

#include "com/com_object.h"

namespace tarnelo {

// Any thread.
class PropertyBag : public ComObject<IPropertyBag> {
public:
    PropertyBag() = default;
    ~PropertyBag() override;

    // Read: a VT_EMPTY value receives the stored type; any other requested type must match it
    // (DISP_E_TYPEMISMATCH otherwise). An unknown name gives E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

    // For the platform filling a new bag.
    HRESULT WriteString(const std::u16string& name, const std::u16string& text);

private:
    std::mutex mutex_;  // guards values_: any thread
    std::map<std::u16string, VARIANT> values_;
};

}  // namespace tarnelo

#endif
