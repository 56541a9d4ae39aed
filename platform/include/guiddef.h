// GUIDs, compared as full 16-byte values.
#ifndef TARNELO_GUIDDEF_H
#define TARNELO_GUIDDEF_H

#include "windef.h"

#ifndef RC_INVOKED
#include <cstring>

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;

// memcmp compares all 16 bytes, so two GUIDs are equal only when every field matches. The fields
// are 4 + 2 + 2 + 8 bytes, so they fill the struct with no padding bytes to disturb the
// comparison.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID
// These operators let GUIDs be compared with == and != directly. Both go through the same
// byte-wise IsEqualGUID, so they always agree with it.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Defines a named identifier with its published value.
#define TARNELO_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

TARNELO_GUID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL
#endif  // RC_INVOKED
#endif
