// COM library: initialisation, object creation from the class registry, task memory.
#ifndef TARNELO_OBJBASE_H
#define TARNELO_OBJBASE_H

#include "unknwn.h"

#ifndef RC_INVOKED
enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_ALL = 0x17,
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)

// Any thread; each call pairs with one CoUninitialize.
HRESULT WINAPI CoInitialize(LPVOID reserved);
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coinit);
void WINAPI CoUninitialize();
// Any thread. Classes come from the platform's registry (see platform/com/class_registry.h).
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv);
// Any thread. Blocks handed between the platform and the program.
LPVOID WINAPI CoTaskMemAlloc(size_t size);
LPVOID WINAPI CoTaskMemRealloc(LPVOID block, size_t size);
void WINAPI CoTaskMemFree(LPVOID block);

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

#include "oleauto.h"
#endif  // RC_INVOKED
#endif
