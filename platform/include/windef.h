// Basic types of the Win32 API as the program uses them, on an LP64 Linux host.
// WCHAR is a 16-bit unit, so strings are UTF-16 like on the original platform.
#ifndef TARNELO_WINDEF_H
#define TARNELO_WINDEF_H

#ifndef RC_INVOKED
#include <cstddef>
#include <cstdint>

#define WINAPI
#define WINAPIV
#define CALLBACK
#define STDMETHODCALLTYPE
#define APIENTRY
// STDAPI gives a function C linkage and an HRESULT result, so its name is not mangled.
#define STDAPI extern "C" HRESULT
// STDMETHOD(Next)(ULONG c) PURE expands to virtual HRESULT Next(ULONG c) = 0, and STDMETHOD_ swaps
// in another return type. The calling-convention macros above expand to nothing on this host.
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name
#define PURE = 0

// Fixed widths keep DWORD, LONG and ULONG at 32 bits even though long is 64 bits on LP64, so
// struct layouts keep their sizes.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
// BOOL is a 32-bit int, not bool. Any nonzero value counts as true, so compare against FALSE
// rather than TRUE.
typedef int32_t BOOL;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
// char16_t makes WCHAR a 16-bit unit, matching the u"" literals that TEXT produces.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// The _PTR types are 64 bits here, so WPARAM, LPARAM and LRESULT can carry a pointer unchanged.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef LONG HRESULT;
typedef float FLOAT;
typedef double DOUBLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPOLESTR;
typedef const WCHAR* LPCOLESTR;
typedef WCHAR* PWSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef WORD ATOM;
typedef DWORD LCID;
typedef void* HANDLE;

// Each handle is a pointer to its own distinct struct type, so an HWND does not convert to an
// HMENU. HCURSOR and HMODULE are aliases, though, and mix freely with HICON and HINSTANCE.
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HACCEL);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HFONT);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL nullptr
#endif
// TEXT("ab") becomes u"ab", a const char16_t[3], which converts to LPCWSTR.
#define TEXT(s) u##s
#define MAX_PATH 260

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;

// For l = 0x12345678, LOWORD gives 0x5678 and HIWORD gives 0x1234. Going through DWORD_PTR accepts
// pointers and LPARAMs, and any bits above 32 are dropped.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// MAKELONG(0x5678, 0x1234) gives 0x12345678, with a in the low word and b in the high word. If b
// is 0x8000 or more, the cast to LONG makes the result negative.
#define MAKELONG(a, b) \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// An integer id is cut to 16 bits and carried as a pointer value, so id 101 becomes pointer 0x65.
// IS_INTRESOURCE reports true when no bits above the low 16 are set, and any pointer value of
// 0x10000 or more counts as a name.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#endif  // RC_INVOKED
#endif
