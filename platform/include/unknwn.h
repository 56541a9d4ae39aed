// IUnknown and the class factory.
#ifndef TARNELO_UNKNWN_H
#define TARNELO_UNKNWN_H

#include "guiddef.h"
#include "winerror.h"

#ifndef RC_INVOKED
// Every interface here starts from IID_IUnknown's interface. A QueryInterface for it is matched by
// the full 16-byte comparison.
TARNELO_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
TARNELO_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
TARNELO_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Every interface here derives from IUnknown. These three methods are therefore the first three
// vtable slots of each of them, and their order must not change.
struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    // The destructor is protected and non-virtual, so deleting through IUnknown* does not compile.
    // The last Release ends the object.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// CreateInstance takes the same outer and riid arguments that CoCreateInstance receives.
struct IClassFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) PURE;
    STDMETHOD(LockServer)(BOOL lock) PURE;

protected:
    ~IClassFactory() = default;
};

struct IPersist : IUnknown {
    STDMETHOD(GetClassID)(CLSID* clsid) PURE;

protected:
    ~IPersist() = default;
};
#endif  // RC_INVOKED
#endif
