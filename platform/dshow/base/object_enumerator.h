// IEnumPins and IEnumFilters over a snapshot of counted references, taken when the enumerator is made.
#ifndef TARNELO_DSHOW_BASE_OBJECT_ENUMERATOR_H
#define TARNELO_DSHOW_BASE_OBJECT_ENUMERATOR_H

#include <algorithm>
#include <vector>

#include "com/com_object.h"

namespace tarnelo {

// Any thread, one at a time.
template <class Enum, class Item>
class ObjectEnumerator final : public ComObject<Enum> {
public:
    // position lets Clone start a copy at the same point in the same snapshot.
    explicit ObjectEnumerator(std::vector<ComPtr<Item>> items, size_t position = 0)
        : items_(std::move(items)), position_(position) {}

    STDMETHOD(Next)(ULONG count, Item** out, ULONG* fetched) override {
        if (!out || (!fetched && count != 1)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < items_.size()) items_[position_++].copy_to(&out[n++]);
        if (fetched) *fetched = n;
        // A short read returns S_FALSE, with *fetched telling how many were filled.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHOD(Skip)(ULONG count) override {
        size_t left = items_.size() - position_;
        position_ += std::min<size_t>(count, left);
        // Skip stops at the end. With 3 items at position 2, Skip(5) moves to 3 and returns
        // S_FALSE.
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHOD(Reset)() override {
        position_ = 0;
        return S_OK;
    }
    // The clone shares no cursor with this enumerator, so moving one leaves the other where it
    // was.
    STDMETHOD(Clone)(Enum** copy) override {
        if (!copy) return E_POINTER;
        *copy = MakeComObject<ObjectEnumerator>(items_, position_).detach();
        return S_OK;
    }

private:
    std::vector<ComPtr<Item>> items_;
    size_t position_;
};

using PinEnumerator = ObjectEnumerator<IEnumPins, IPin>;
using FilterEnumerator = ObjectEnumerator<IEnumFilters, IBaseFilter>;

}  // namespace tarnelo

#endif
