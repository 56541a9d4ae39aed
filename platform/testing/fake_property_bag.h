// A device's property storage holding only "FriendlyName", or failing to read it.
#ifndef TARNELO_TESTING_FAKE_PROPERTY_BAG_H
#define TARNELO_TESTING_FAKE_PROPERTY_BAG_H

#include <string>

#include "com/com_object.h"

namespace tarnelo::testing {

class FakePropertyBag : public ComObject<IPropertyBag> {
public:
    FakePropertyBag(std::u16string friendlyName, bool readFails)
        : friendlyName_(std::move(friendlyName)), readFails_(readFails) {}

    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override { return E_NOTIMPL; }

private:
    std::u16string friendlyName_;
    bool readFails_;
};

}  // namespace tarnelo::testing

#endif
