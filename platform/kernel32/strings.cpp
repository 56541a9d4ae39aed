// Zero-terminated UTF-16 strings.
#include <windows.h>

int WINAPI lstrlenW(LPCWSTR text) {
    // A null string counts as empty.
    if (!text) return 0;
    int n = 0;
    while (text[n]) ++n;
    return n;
}

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
    LPWSTR d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
    if (!dst || max <= 0) return dst;
    int i = 0;
    // Copies at most max - 1 units and always terminates: max 4 with "hello" gives "hel", and a
    // null src gives an empty string.
    for (; i < max - 1 && src && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src) {
    lstrcpyW(dst + lstrlenW(dst), src);
    return dst;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
    while (*a && *a == *b) ++a, ++b;
    // Returns -1, 0 or 1 by the value of the first differing unit, not by locale order.
    return (*a > *b) - (*a < *b);
}
