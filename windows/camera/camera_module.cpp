// The virtual camera of our platform as an in-process COM server: the class objects of the camera and of
// its property pages, the camera's registration as a video input device through the filter mapper (the way
// capture drivers' filters are registered), and the live-object count that our COM runtime keeps on Linux.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <iterator>

#include "com/com_object.h"
#include "devices/pages/stream_format_page.h"
#include "devices/pages/video_proc_amp_page.h"
#include "devices/virtual/virtual_camera.h"
#include "platform_guids.h"

namespace tarnelo {
namespace {
// Number of this module's COM objects alive now. Relaxed ordering is enough because each change
// only adds or subtracts one, and nothing else is ordered by it. DllCanUnloadNow compares it with
// zero.
std::atomic<long> g_liveObjects{0};
}  // namespace

// A sequentially consistent load of the counter that DllCanUnloadNow reads.
long LiveObjectCount() { return g_liveObjects.load(); }

namespace detail {
// One call on each object's creation and one on its destruction keeps the count balanced.
void CountObjectCreated() { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
void CountObjectDestroyed() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace tarnelo

namespace {

using tarnelo::VirtualCamera;

// Set once in DllMain on process attach. RegisterClass reads it to write this DLL's own path as
// the in-process server.
HMODULE g_module = nullptr;
// Changed only through InterlockedIncrement and InterlockedDecrement in LockServer. A nonzero
// value keeps DllCanUnloadNow at S_FALSE.
LONG g_locks = 0;

using Create = HRESULT (*)(REFIID riid, void** ppv);

// Makes a new page object and hands back whatever QueryInterface returns for riid.
template <class Page>
HRESULT CreatePage(REFIID riid, void** ppv) {
    return tarnelo::MakeComObject<Page>()->QueryInterface(riid, ppv);
}

// The options are read from the environment again at each creation, so each camera instance sees
// the environment as it is at that moment.
HRESULT CreateCamera(REFIID riid, void** ppv) {
    return tarnelo::CreateVirtualCamera(tarnelo::VirtualCameraOptionsFromEnvironment(), riid, ppv);
}

// The module's classes: the camera and the pages it lists.
struct ClassEntry {
    const CLSID& clsid;
    const WCHAR* name;
    Create create;
};
// DllGetClassObject uses the same index for this table and for g_factories, so the two must stay
// in the same order.
const ClassEntry kClasses[] = {
    {CLSID_TarneloVirtualCamera, VirtualCamera::kName, &CreateCamera},
    {CLSID_TarneloImagePropertyPage, L"Video Proc Amp", &CreatePage<tarnelo::VideoProcAmpPage>},
    {CLSID_TarneloStreamFormatPropertyPage, L"Stream Format", &CreatePage<tarnelo::StreamFormatPage>},
};

// Static: one per class of the module.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(Create create) : create_(create) {}

    // Answers only for IUnknown and IClassFactory, and returns the same static object for both.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The factories are static objects that live as long as the module, so no count is kept. These
    // return values only have to be nonzero.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // *ppv is cleared before the aggregation check, so a caller passing an outer object gets null
    // along with CLASS_E_NOAGGREGATION.
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return create_(riid, ppv);
    }
    STDMETHOD(LockServer)(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }

private:
    const Create create_;
};

// Each factory is built from the create function of the kClasses entry at the same index. The
// static_assert checks only that the two counts match, not that the order does.
ClassFactory g_factories[] = {ClassFactory(kClasses[0].create), ClassFactory(kClasses[1].create),
                              ClassFactory(kClasses[2].create)};
static_assert(std::size(g_factories) == std::size(kClasses));

// HKEY_CLASSES_ROOT\CLSID\{...}, as text.
void ClassKeyPath(REFCLSID id, WCHAR* path, int units) {
    // A braced GUID is 38 characters, so with its terminator it needs 39 of these 40 units. The
    // full path "CLSID\" plus the GUID takes 45 units, which fits the 80 that callers pass.
    WCHAR clsid[40];
    StringFromGUID2(id, clsid, 40);
    lstrcpynW(path, L"CLSID\\", units);
    lstrcatW(path, clsid);
}

// The size is given in bytes and includes the terminator. For "Both" that is (4 + 1) * 2 = 10
// bytes.
LONG SetText(HKEY key, const WCHAR* name, const WCHAR* value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(WCHAR)));
}

HRESULT RegisterClass(const ClassEntry& entry) {
    WCHAR module[MAX_PATH];
    // When the path is truncated, GetModuleFileNameW returns MAX_PATH, so a truncated path is
    // refused here.
    DWORD length = GetModuleFileNameW(g_module, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    WCHAR path[80];
    ClassKeyPath(entry.clsid, path, 80);
    HKEY classKey = nullptr, serverKey = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr);
    // Each step runs only if every step before it succeeded. The first failure's code is the one
    // returned.
    if (error == ERROR_SUCCESS) error = SetText(classKey, nullptr, entry.name);
    if (error == ERROR_SUCCESS)
        error = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr);
    if (error == ERROR_SUCCESS) error = SetText(serverKey, nullptr, module);
    if (error == ERROR_SUCCESS) error = SetText(serverKey, L"ThreadingModel", L"Both");
    // Whichever keys were opened get closed, even when a later step failed.
    if (serverKey) RegCloseKey(serverKey);
    if (classKey) RegCloseKey(classKey);
    // ERROR_SUCCESS becomes S_OK.
    return HRESULT_FROM_WIN32(error);
}

// Initializes COM for the mapper on the calling thread. It uninitializes only when that call
// succeeded, which covers both S_OK and S_FALSE. A thread already in another apartment keeps it,
// and the mapper is still created there. The callers' lambdas capture nothing, so they convert to
// this function pointer.
HRESULT WithFilterMapper(HRESULT (*use)(IFilterMapper2*)) {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (SUCCEEDED(hr)) {
        hr = use(mapper);
        mapper->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return hr;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // The module needs no per-thread attach or detach notifications.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// The class id picks the index, and that index picks the static factory. An unknown id leaves *ppv
// null.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (size_t i = 0; i < std::size(kClasses); ++i)
        if (clsid == kClasses[i].clsid) return g_factories[i].QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Unloading is allowed only with no live objects and no server locks.
STDAPI DllCanUnloadNow() { return tarnelo::LiveObjectCount() == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// All COM class keys are written first, and the first failure stops registration before the filter
// mapper is used.
STDAPI DllRegisterServer() {
    for (const ClassEntry& entry : kClasses) {
        HRESULT hr = RegisterClass(entry);
        if (FAILED(hr)) return hr;
    }
    return WithFilterMapper([](IFilterMapper2* mapper) {
        // MEDIASUBTYPE_NULL registers the pin for video of any subtype.
        REGPINTYPES type = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
        REGFILTERPINS pin = {};
        pin.strName = const_cast<LPWSTR>(L"Capture");
        pin.bOutput = TRUE;
        pin.clsConnectsToFilter = &CLSID_NULL;
        pin.nMediaTypes = 1;
        pin.lpMediaType = &type;
        // Version 1 makes the mapper read rgPins as REGFILTERPINS entries.
        REGFILTER2 filter = {};
        filter.dwVersion = 1;
        // MERIT_DO_NOT_USE keeps automatic graph building from picking the camera on its own. It
        // is still listed as a video input device.
        filter.dwMerit = MERIT_DO_NOT_USE;
        filter.cPins = 1;
        filter.rgPins = &pin;
        // kName serves as both the instance name and the friendly name. DllUnregisterServer
        // removes the filter by that same instance name.
        return mapper->RegisterFilter(CLSID_TarneloVirtualCamera, VirtualCamera::kName, nullptr,
                                      &CLSID_VideoInputDeviceCategory, VirtualCamera::kName, &filter);
    });
}

// Nothing registered is nothing to remove: success, so that unregistering twice is harmless.
STDAPI DllUnregisterServer() {
    // The mapper's result is returned only if every class key is then deleted or already absent. A
    // key-deletion error takes precedence.
    HRESULT hr = WithFilterMapper([](IFilterMapper2* mapper) {
        HRESULT removed =
            mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, VirtualCamera::kName, CLSID_TarneloVirtualCamera);
        return removed == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : removed;
    });
    for (const ClassEntry& entry : kClasses) {
        WCHAR path[80];
        ClassKeyPath(entry.clsid, path, 80);
        // Deletes the class key together with its InprocServer32 subkey.
        LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(error);
    }
    return hr;
}
