// The classes CoCreateInstance can make, by class identifier. The platform registers its own at start;
// tests replace or remove entries to stand in fakes or to make a creation fail.
#ifndef TARNELO_PLATFORM_CLASS_REGISTRY_H
#define TARNELO_PLATFORM_CLASS_REGISTRY_H

#include <functional>
#include <optional>

#include <objbase.h>

#include "com/com_object.h"
#include "com/com_ptr.h"

namespace tarnelo {

// Makes a new object and returns the interface riid of it in *ppv (one reference).
using ClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

// Any thread.
void RegisterComClass(REFCLSID clsid, ClassFactory factory);
void UnregisterComClass(REFCLSID clsid);
std::optional<ClassFactory> FindComClass(REFCLSID clsid);

// Registers T, made by MakeComObject<T>() with no arguments: the one way a layer registers such a class.
template <class T>
void RegisterComObjectClass(REFCLSID clsid) {
    RegisterComClass(clsid, [](REFIID riid, void** ppv) -> HRESULT {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        ComPtr<T> object = MakeComObject<T>();
        return object->QueryInterface(riid, ppv);
    });
}

// For tests: replaces one class (or removes it, with an empty factory) until the scope ends.
class ScopedComClass {
public:
    ScopedComClass(REFCLSID clsid, ClassFactory factory);
    ~ScopedComClass();
    ScopedComClass(const ScopedComClass&) = delete;
    ScopedComClass& operator=(const ScopedComClass&) = delete;

private:
    CLSID clsid_;
    std::optional<ClassFactory> previous_;
};

}  // namespace tarnelo

#endif
