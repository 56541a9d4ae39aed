// Property bags and property pages.
#ifndef TARNELO_OCIDL_H
#define TARNELO_OCIDL_H

#include "objbase.h"
#include "winuser.h"

#ifndef RC_INVOKED
// Each IID is matched byte-wise against the riid passed to QueryInterface.
TARNELO_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
TARNELO_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
TARNELO_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
TARNELO_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
TARNELO_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

struct IErrorLog;

// Read takes the log as a separate pointer from the value.
struct IPropertyBag : IUnknown {
    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* log) PURE;
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) PURE;

protected:
    ~IPropertyBag() = default;
};

// cElems gives the number of GUIDs stored at pElems. An empty list is cElems 0.
typedef struct tagCAUUID {
    ULONG cElems;
    GUID* pElems;  // CoTaskMemAlloc'ed; the caller frees it
} CAUUID;

// GetPages fills the CAUUID the caller supplies. The caller then owns pElems and releases it with
// CoTaskMemFree.
struct ISpecifyPropertyPages : IUnknown {
    STDMETHOD(GetPages)(CAUUID* pages) PURE;

protected:
    ~ISpecifyPropertyPages() = default;
};

typedef struct tagPROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;  // CoTaskMemAlloc'ed, like the two strings below; the caller frees them
    SIZE size;          // pixels
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
} PROPPAGEINFO;

// IPropertyPageSite::OnStatusChange flags.
#define PROPPAGESTATUS_DIRTY 0x1
// The three flags are distinct bits (0x1, 0x2, 0x4), so they can share the one DWORD passed to
// OnStatusChange.
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

struct IPropertyPageSite : IUnknown {
    STDMETHOD(OnStatusChange)(DWORD flags) PURE;
    STDMETHOD(GetLocaleID)(LCID* locale) PURE;
    STDMETHOD(GetPageContainer)(IUnknown** container) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* msg) PURE;

protected:
    ~IPropertyPageSite() = default;
};

// The page's methods occupy vtable slots in the order declared after IUnknown's three. Inserting
// or reordering one breaks every implementation built against this layout.
struct IPropertyPage : IUnknown {
    STDMETHOD(SetPageSite)(IPropertyPageSite* site) PURE;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) PURE;
    STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) PURE;
    STDMETHOD(Show)(UINT show) PURE;
    STDMETHOD(Move)(LPCRECT rect) PURE;
    STDMETHOD(IsPageDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(Help)(LPCOLESTR helpDir) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* msg) PURE;

protected:
    // The destructor is protected, as on the other interfaces, so a page is only ever freed
    // through Release.
    ~IPropertyPage() = default;
};
#endif  // RC_INVOKED
#endif
