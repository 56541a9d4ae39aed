/*
 * Implements IEnumPins over a fixed list of counted pins, handing them out from position_. Skip
 * stops at the end, Reset rewinds, and Clone copies the list at the current position.
 */
#include "testing/fake_pin_enumerator.h"

#include <algorithm>

namespace tarnelo::testing {

HRESULT FakePinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (fetched) *fetched = 0;
    if (!pins) return E_POINTER;
    if (!fetched && count != 1) return E_INVALIDARG;
    ULONG given = 0;
    while (given < count && position_ < pins_.size()) pins_[position_++].copy_to(&pins[given++]);
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT FakePinEnumerator::Skip(ULONG count) {
    size_t left = pins_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT FakePinEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT FakePinEnumerator::Clone(IEnumPins** copy) {
    if (!copy) return E_POINTER;
    *copy = MakeComObject<FakePinEnumerator>(pins_, position_).detach();
    return S_OK;
}

}  // namespace tarnelo::testing
