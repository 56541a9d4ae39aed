// Monikers and their enumerator, as far as device enumeration needs them.
#ifndef TARNELO_OBJIDL_H
#define TARNELO_OBJIDL_H

#include "objbase.h"

#ifndef RC_INVOKED
// These identifiers only match a query when all 16 bytes are equal, as IsEqualGUID compares them.
// Copy the values exactly as given.
TARNELO_GUID(IID_IMoniker, 0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
TARNELO_GUID(IID_IEnumMoniker, 0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IBindCtx;

// IMoniker inherits GetClassID and IUnknown's three methods. The two binding methods follow them
// in declaration order, so reordering them changes the vtable slots that implementations fill.
struct IMoniker : IPersist {
    STDMETHOD(BindToObject)(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) PURE;
    STDMETHOD(BindToStorage)(IBindCtx* context, IMoniker* left, REFIID riid, void** ppv) PURE;

protected:
    // The destructor is protected and non-virtual, so `delete` through an interface pointer does
    // not compile. An object's lifetime ends through Release.
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    STDMETHOD(Next)(ULONG count, IMoniker** items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMoniker** copy) PURE;

protected:
    ~IEnumMoniker() = default;
};
#endif  // RC_INVOKED
#endif
