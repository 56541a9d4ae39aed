// Base for every COM object of the platform: one reference count, interface lookup by table, and the
// live-object count that lets tests prove an operation released everything it obtained.
#ifndef TARNELO_PLATFORM_COM_OBJECT_H
#define TARNELO_PLATFORM_COM_OBJECT_H

#include <atomic>

#include "com/com_ptr.h"
#include "com/interface_traits.h"

namespace tarnelo {

// Any thread. Number of platform COM objects alive now.
long LiveObjectCount();

namespace detail {
void CountObjectCreated();
void CountObjectDestroyed();
}  // namespace detail

// Implements IUnknown for the listed interfaces (and those they extend). A class with more to offer
// (an interface of a member, say) overrides LookupInterface and falls back to this one.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = LookupInterface(riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() { detail::CountObjectCreated(); }
    virtual ~ComObject() { detail::CountObjectDestroyed(); }

    // Returns the interface pointer without adding a reference, or null.
    virtual void* LookupInterface(REFIID riid) {
        void* found = nullptr;
        ((found =
              found ? found : (InterfaceTraits<Interfaces>::matches(riid) ? static_cast<Interfaces*>(this) : nullptr)),
         ...);
        return found;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// Creates an object; the returned pointer holds its first reference.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace tarnelo

#endif
