/*
 * Hands out monikers from a fixed vector through a position that Next and Skip advance, Reset
 * rewinds and Clone copies. Each call holds the mutex, so threads sharing one enumerator never
 * receive the same slot twice. The constructor clamps the starting position to the list size.
 */
#include "dshow/moniker_enumerator.h"

#include <algorithm>

namespace tarnelo {

MonikerEnumerator::MonikerEnumerator(std::vector<ComPtr<IMoniker>> monikers, size_t position)
    : monikers_(std::move(monikers)), position_(std::min(position, monikers_.size())) {}

HRESULT MonikerEnumerator::Next(ULONG count, IMoniker** items, ULONG* fetched) {
    if (fetched) *fetched = 0;
    if (!items) return E_POINTER;
    // Without a count to report, only one item may be asked for.
    if (!fetched && count != 1) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    ULONG given = 0;
    while (given < count && position_ < monikers_.size()) monikers_[position_++].copy_to(&items[given++]);
    if (fetched) *fetched = given;
    // With two monikers left and a count of 3, two are given, *fetched is 2 and the result is
    // S_FALSE.
    return given == count ? S_OK : S_FALSE;
}

HRESULT MonikerEnumerator::Skip(ULONG count) {
    std::lock_guard lock(mutex_);
    size_t left = monikers_.size() - position_;
    // A skip past the end stops at the end: with 1 left, a count of 5 moves by 1 and returns
    // S_FALSE.
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT MonikerEnumerator::Reset() {
    std::lock_guard lock(mutex_);
    position_ = 0;
    return S_OK;
}

HRESULT MonikerEnumerator::Clone(IEnumMoniker** copy) {
    if (!copy) return E_POINTER;
    std::lock_guard lock(mutex_);
    *copy = MakeComObject<MonikerEnumerator>(monikers_, position_).detach();
    return S_OK;
}

}  // namespace tarnelo
