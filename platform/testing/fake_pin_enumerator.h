// Enumerates a filter's pins.
#ifndef TARNELO_TESTING_FAKE_PIN_ENUMERATOR_H
#define TARNELO_TESTING_FAKE_PIN_ENUMERATOR_H

#include <vector>

#include "com/com_object.h"

namespace tarnelo::testing {

class FakePinEnumerator : public ComObject<IEnumPins> {
public:
    // A position past the end is clamped, so the enumerator starts exhausted. pins_ is declared
    // before position_, so it is already filled when the clamp reads its size.
    explicit FakePinEnumerator(std::vector<ComPtr<IPin>> pins, size_t position = 0)
        : pins_(std::move(pins)), position_(std::min(position, pins_.size())) {}

    STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumPins** copy) override;

private:
    std::vector<ComPtr<IPin>> pins_;
    size_t position_;
};

}  // namespace tarnelo::testing

#endif
