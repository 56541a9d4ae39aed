// wsprintfW: the USER formatter. Writes at most 1024 units with the terminator, as the original does.
#include <cstdarg>
#include <string>

#include <windows.h>

namespace {

// The cap counts the terminator, so at most 1023 characters reach the buffer.
constexpr size_t kMaxUnits = 1024;

void AppendNumber(std::u16string& out, unsigned long long value, bool negative, unsigned base, bool upper, int width,
                  bool leftAlign, bool zeroPad) {
    // Digits are stored least significant first and emitted in reverse; a 64-bit value needs at
    // most 20 decimal digits.
    char16_t digits[32];
    int n = 0;
    // The do-while emits a single "0" for a zero value.
    do {
        unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10);
        value /= base;
    } while (value);
    int length = n + (negative ? 1 : 0);
    // Worked example: -42 with width 5 gives length 3 and pad 2, so "-0042" with zero padding or "
    // -42" without.
    int pad = width > length ? width - length : 0;
    // Left alignment overrides zero padding, which then pads with trailing spaces instead.
    if (!leftAlign && !zeroPad) out.append(static_cast<size_t>(pad), u' ');
    if (negative) out.push_back(u'-');
    if (!leftAlign && zeroPad) out.append(static_cast<size_t>(pad), u'0');
    while (n) out.push_back(digits[--n]);
    if (leftAlign) out.append(static_cast<size_t>(pad), u' ');
}

}  // namespace

int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
    if (!buffer || !format) return 0;
    std::u16string out;
    va_list args;
    va_start(args, format);
    // The cap is checked only between steps, so one conversion can overrun it; the excess is
    // trimmed after the loop.
    for (LPCWSTR p = format; *p && out.size() < kMaxUnits; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        // After the '%', p points at the flags, then the width, then an l or h size prefix.
        ++p;
        bool leftAlign = false, zeroPad = false;
        for (;; ++p) {
            if (*p == u'-')
                leftAlign = true;
            else if (*p == u'0')
                zeroPad = true;
            else
                break;
        }
        int width = 0;
        while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        bool longArg = false;
        bool wideString = true;  // %s is a WCHAR string in the wide function
        if (*p == u'l') {
            longArg = true;
            ++p;
        } else if (*p == u'h') {
            wideString = false;
            ++p;
        }
        switch (*p) {
            case u'd':
            case u'i': {
                // A plain %d reads an int.
                long long v = longArg ? va_arg(args, long) : va_arg(args, int);
                // Long is 32 bits on the original platform.
                if (longArg) v = static_cast<int32_t>(v);
                // Negating in unsigned arithmetic avoids overflow: INT_MIN yields magnitude
                // 2147483648.
                unsigned long long magnitude =
                    v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                AppendNumber(out, magnitude, v < 0, 10, false, width, leftAlign, zeroPad);
                break;
            }
            case u'u':
            case u'x':
            case u'X': {
                // %lu and %lx are cut to 32 bits.
                unsigned long long v =
                    longArg ? static_cast<uint32_t>(va_arg(args, unsigned long)) : va_arg(args, unsigned);
                AppendNumber(out, v, false, *p == u'u' ? 10 : 16, *p == u'X', width, leftAlign, zeroPad);
                break;
            }
            case u'c': {
                out.push_back(static_cast<char16_t>(va_arg(args, int)));
                break;
            }
            case u's': {
                std::u16string s;
                if (wideString) {
                    LPCWSTR w = va_arg(args, LPCWSTR);
                    // A null argument prints "(null)".
                    s = w ? w : u"(null)";
                } else {
                    const char* a = va_arg(args, const char*);
                    // A narrow %hs string is widened byte by byte, each byte becoming the unit of
                    // equal value, with no code page conversion.
                    for (const char* c = a ? a : "(null)"; *c; ++c) s.push_back(static_cast<unsigned char>(*c));
                }
                // Strings pad only with spaces, even when the 0 flag is given.
                size_t pad = width > static_cast<int>(s.size()) ? width - s.size() : 0;
                if (!leftAlign) out.append(pad, u' ');
                out += s;
                if (leftAlign) out.append(pad, u' ');
                break;
            }
            case u'%': out.push_back(u'%'); break;
            // A '%' at the very end steps back so the loop's increment lands on the terminator and
            // ends the scan.
            case 0: --p; break;
            default:
                // Unknown conversions are written out as they are.
                out.push_back(*p);
                break;
        }
    }
    va_end(args);
    // Trimming to 1023 units leaves room for the terminator.
    if (out.size() > kMaxUnits - 1) out.resize(kMaxUnits - 1);
    out.copy(buffer, out.size());
    buffer[out.size()] = 0;
    // The count excludes the terminator.
    return static_cast<int>(out.size());
}
