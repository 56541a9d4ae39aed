// The wide-character conversions of the original platform's C library.
#include <locale.h>
#include <stdlib.h>

#include <string>

#include <tchar.h>

// Any thread. Read in the "C" locale, whatever the process's locale: the decimal point is '.'.
double _wtof(const WCHAR* text) {
    if (!text) return 0.0;
    // Everything wcstod can read is ASCII; it stops at the first other character.
    std::string narrow;
    for (const WCHAR* p = text; *p && *p < 0x80; ++p) narrow += static_cast<char>(*p);
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c ? strtod_l(narrow.c_str(), nullptr, c) : strtod(narrow.c_str(), nullptr);
}
