// OLE automation strings and variants.
#ifndef TARNELO_OLEAUTO_H
#define TARNELO_OLEAUTO_H

#include "unknwn.h"

#ifndef RC_INVOKED
// A BSTR is a plain WCHAR pointer, so the compiler cannot tell it from an ordinary string. Only
// strings from the SysAlloc functions carry the length prefix described below.
typedef WCHAR* BSTR;
typedef short VARIANT_BOOL;
// VARIANT_TRUE is -1, all 16 bits set, not TRUE's 1. Test boolVal against VARIANT_FALSE rather
// than comparing it with TRUE.
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

// The values are not contiguous and not in numeric order (VT_I8 = 20 is listed before VT_UI4 =
// 19). The underlying unsigned short matches VARTYPE, so vt can hold any of them.
enum VARENUM : unsigned short {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_I8 = 20,
    VT_UI4 = 19,
};
typedef unsigned short VARTYPE;

// vt selects which union member is valid: VT_I4 means lVal, VT_BSTR means bstrVal, VT_UNKNOWN
// means punkVal. The header is vt plus three reserved WORDs, 2 + 3 × 2 = 8 bytes, so the
// 8-byte-aligned union starts at offset 8.
typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        ULONG ulVal;
    };
} VARIANT, VARIANTARG;

TARNELO_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

typedef LONG DISPID;
// cArgs counts the entries in rgvarg, and cNamedArgs counts those in rgdispidNamedArgs.
typedef struct tagDISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;
struct ITypeInfo;
typedef struct tagEXCEPINFO EXCEPINFO;

// Late binding. The platform's objects offer no type information: their callers bind early.
struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) PURE;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) PURE;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) PURE;
    STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) PURE;

protected:
    ~IDispatch() = default;
};

// Any thread. A BSTR carries its byte length before the first unit and a terminator after the last.
BSTR WINAPI SysAllocString(const OLECHAR* text);
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
void WINAPI SysFreeString(BSTR text);
UINT WINAPI SysStringLen(BSTR text);
void WINAPI VariantInit(VARIANT* v);
HRESULT WINAPI VariantClear(VARIANT* v);
HRESULT WINAPI VariantCopy(VARIANT* dst, const VARIANT* src);
#endif  // RC_INVOKED
#endif
