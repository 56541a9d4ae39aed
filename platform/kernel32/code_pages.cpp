// Code-page conversion. The ANSI code page is UTF-8 here, as on a system set to use UTF-8 throughout.
#include <cstring>
#include <string>

#include <windows.h>

#include "kernel32/utf.h"

namespace {

bool IsUtf8(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Delivers a converted string: its size when asked (size 0), else a copy when it fits.
template <class Char>
int Deliver(const std::basic_string<Char>& converted, Char* out, int outSize) {
    int needed = static_cast<int>(converted.size());
    if (outSize == 0) return needed;
    if (needed > outSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, converted.data(), converted.size() * sizeof(Char));
    return needed;
}

}  // namespace

// Any thread. A count of -1 reads up to and including the terminator, which the result then counts.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR narrow, int narrowSize,
                               LPCSTR defaultChar, BOOL* usedDefault) {
    if (!IsUtf8(codePage) || !wide || wideCount == 0 || wideCount < -1 || narrowSize < 0 || (narrowSize > 0 && !narrow))
        return Fail(ERROR_INVALID_PARAMETER);
    // UTF-8 has a character for everything: no default character to substitute.
    if (codePage == CP_UTF8 && (defaultChar || usedDefault)) return Fail(ERROR_INVALID_PARAMETER);
    // The ANSI page's own flags change nothing in UTF-8; the UTF-8 page takes only its one flag.
    if (codePage == CP_UTF8 && (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS))) return Fail(ERROR_INVALID_FLAGS);
    size_t length = wideCount == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(wideCount);
    bool lossy = false;
    std::string converted = tarnelo::ToUtf8(std::u16string_view(wide, length), &lossy);
    if (lossy && (flags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (usedDefault) *usedDefault = lossy ? TRUE : FALSE;
    return Deliver(converted, narrow, narrowSize);
}

// Any thread. Invalid sequences become U+FFFD unless MB_ERR_INVALID_CHARS asks for a failure.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowCount, LPWSTR wide, int wideSize) {
    if (!IsUtf8(codePage) || !narrow || narrowCount == 0 || narrowCount < -1 || wideSize < 0 || (wideSize > 0 && !wide))
        return Fail(ERROR_INVALID_PARAMETER);
    if (codePage == CP_UTF8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))) return Fail(ERROR_INVALID_FLAGS);
    size_t length = narrowCount == -1 ? std::strlen(narrow) + 1 : static_cast<size_t>(narrowCount);
    bool lossy = false;
    std::u16string converted = tarnelo::FromUtf8(std::string_view(narrow, length), &lossy);
    if (lossy && (flags & MB_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(converted, wide, wideSize);
}
