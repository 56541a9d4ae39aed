// CoInitialize, CoCreateInstance over the class registry, task memory, and the live-object count.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <objbase.h>

#include "com/class_registry.h"
#include "com/com_library.h"
#include "com/com_object.h"

namespace tarnelo {
namespace {

// Live-object and task-memory counts that tests read; relaxed increments are used because only the
// totals are read.
std::atomic<long> g_liveObjects{0};
std::atomic<long> g_taskMemoryBlocks{0};

// Orders GUIDs by their raw bytes. The order is arbitrary but total, which is what std::map needs.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct Registry {
    std::mutex mutex;
    std::map<GUID, ClassFactory, GuidLess> classes;
};

// Built on first use, so classes can be registered from any static initializer.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

long LiveObjectCount() { return g_liveObjects.load(); }

long TaskMemoryBlockCount() { return g_taskMemoryBlocks.load(); }

namespace detail {
void CountObjectCreated() { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
void CountObjectDestroyed() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace detail

// Replaces any earlier factory for clsid.
void RegisterComClass(REFCLSID clsid, ClassFactory factory) {
    std::lock_guard lock(registry().mutex);
    registry().classes[clsid] = std::move(factory);
}

void UnregisterComClass(REFCLSID clsid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(clsid);
}

std::optional<ClassFactory> FindComClass(REFCLSID clsid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(clsid);
    // An entry holding an empty factory counts as absent. A copy is returned, so CoCreateInstance
    // runs the factory after the lock is released and the factory may use the registry itself.
    if (it == r.classes.end() || !it->second) return std::nullopt;
    return it->second;
}

// The previous factory is saved before the change. The destructor restores it, or removes the
// entry when there was none, so nested scopes for one clsid must end in reverse order.
ScopedComClass::ScopedComClass(REFCLSID clsid, ClassFactory factory) : clsid_(clsid), previous_(FindComClass(clsid)) {
    if (factory)
        RegisterComClass(clsid, std::move(factory));
    else
        UnregisterComClass(clsid);
}

ScopedComClass::~ScopedComClass() {
    if (previous_)
        RegisterComClass(clsid_, *previous_);
    else
        UnregisterComClass(clsid_);
}

}  // namespace tarnelo

namespace {
// Kept per thread, as COM initialization is per thread.
thread_local int t_comInitCount = 0;
}

int tarnelo::ComInitCount() { return t_comInitCount; }

// The first call on a thread gives S_OK and later ones give S_FALSE; both are counted, and the
// arguments are ignored.
HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return t_comInitCount++ == 0 ? S_OK : S_FALSE; }

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Calls made at zero are ignored rather than taking the count below zero.
void WINAPI CoUninitialize() {
    if (t_comInitCount > 0) --t_comInitCount;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Only in-process classes exist, so, for example, CLSCTX_LOCAL_SERVER alone gives
    // REGDB_E_CLASSNOTREG.
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
    auto factory = tarnelo::FindComClass(clsid);
    if (!factory) return REGDB_E_CLASSNOTREG;
    return (*factory)(riid, ppv);
}

LPVOID WINAPI CoTaskMemAlloc(size_t size) {
    // A zero size allocates one byte, so success returns a distinct block that is counted and can
    // be freed.
    void* block = std::malloc(size ? size : 1);
    if (block) tarnelo::g_taskMemoryBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

LPVOID WINAPI CoTaskMemRealloc(LPVOID block, size_t size) {
    void* moved = std::realloc(block, size ? size : 1);
    // Only a fresh allocation (a null block) is counted; resizing an existing block keeps the
    // count.
    if (moved && !block) tarnelo::g_taskMemoryBlocks.fetch_add(1, std::memory_order_relaxed);
    return moved;
}

void WINAPI CoTaskMemFree(LPVOID block) {
    // Freeing null does nothing and is not counted.
    if (!block) return;
    tarnelo::g_taskMemoryBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}
