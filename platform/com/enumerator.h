// Every COM enumerator of the platform and of its fakes (IEnumPins, IEnumFilters, IEnumMoniker,
// IEnumMediaTypes): a snapshot of items taken when the enumerator is made, handed out one contract:
// - Next: E_POINTER for a null array; E_INVALIDARG when more than one is asked for without a count to
//   report them in; *fetched (when given) always set, 0 on failure; S_OK when all asked for came, S_FALSE
//   when fewer remained; an item that cannot be copied out fails the call (E_OUTOFMEMORY) with nothing
//   handed out.
// - Skip: S_OK when all were skipped, S_FALSE when fewer remained. Clone: same items, same position.
#ifndef TARNELO_PLATFORM_COM_ENUMERATOR_H
#define TARNELO_PLATFORM_COM_ENUMERATOR_H

#include <algorithm>
#include <mutex>
#include <vector>

#include "com/com_object.h"

namespace tarnelo {

// Items that are interfaces: each handed out with a reference of its own.
template <class Interface>
struct InterfaceItems {
    using Item = Interface*;
    using Held = ComPtr<Interface>;
    static bool CopyOut(const Held& held, Item* out) {
        held.copy_to(out);
        return true;
    }
    static void Free(Item item) {
        if (item) item->Release();
    }
};

// Any thread.
template <class Enum, class Items>
class Enumerator final : public ComObject<Enum> {
public:
    using Item = typename Items::Item;
    using Held = typename Items::Held;

    explicit Enumerator(std::vector<Held> items, size_t position = 0)
        : items_(std::move(items)), position_(std::min(position, items_.size())) {}

    STDMETHOD(Next)(ULONG count, Item* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!out) return E_POINTER;
        if (!fetched && count > 1) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        ULONG given = 0;
        for (; given < count && position_ + given < items_.size(); ++given) {
            if (!Items::CopyOut(items_[position_ + given], &out[given])) {
                while (given > 0) Items::Free(out[--given]);
                return E_OUTOFMEMORY;
            }
        }
        position_ += given;
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHOD(Skip)(ULONG count) override {
        std::lock_guard lock(mutex_);
        size_t left = items_.size() - position_;
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHOD(Reset)() override {
        std::lock_guard lock(mutex_);
        position_ = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(Enum** copy) override {
        if (!copy) return E_POINTER;
        std::lock_guard lock(mutex_);
        *copy = MakeComObject<Enumerator>(items_, position_).detach();
        return S_OK;
    }

private:
    std::mutex mutex_;  // guards items_ and position_: any thread
    std::vector<Held> items_;
    size_t position_;
};

using PinEnumerator = Enumerator<IEnumPins, InterfaceItems<IPin>>;
using FilterEnumerator = Enumerator<IEnumFilters, InterfaceItems<IBaseFilter>>;
using MonikerEnumerator = Enumerator<IEnumMoniker, InterfaceItems<IMoniker>>;

}  // namespace tarnelo

#endif
