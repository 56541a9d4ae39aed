/*
 * Converts between UTF-16 and UTF-8 by decoding each input position into one code point and
 * passing it to AppendUtf8 or AppendUtf16. Ill-formed input does not fail: it becomes U+FFFD and
 * is noted in the optional lossy flag. Both directions reserve one output unit per input unit up
 * front.
 */
#include "kernel32/utf.h"

namespace tarnelo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// U+00E9 gives 0xC3 0xA9: 0xE9 >> 6 is 3, under the 0xC0 lead, and 0xE9 & 0x3F is 0x29, under
// 0x80.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, and its low ten, 0x200, give the
        // pair 0xD83D 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

}  // namespace

std::string ToUtf8(std::u16string_view text, bool* lossy) {
    std::string out;
    out.reserve(text.size());
    bool bad = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one combines; a lone surrogate of either kind
        // becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
            bad = true;
        }
        AppendUtf8(out, c);
    }
    if (lossy) *lossy = bad;
    return out;
}

std::u16string FromUtf8(std::string_view text, bool* lossy) {
    std::u16string out;
    out.reserve(text.size());
    bool bad = false;
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char b = byte(i);
        int extra;
        char32_t c;
        char32_t min;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            out += static_cast<char16_t>(kReplacement);
            bad = true;
            ++i;
            continue;
        }
        // A sequence that breaks off is replaced as a whole, up to the first byte that cannot continue it.
        size_t k = 1;
        for (; k <= static_cast<size_t>(extra) && i + k < text.size() && (byte(i + k) & 0xC0) == 0x80; ++k)
            c = (c << 6) | (byte(i + k) & 0x3F);
        // Rejects overlong forms (E0 80 80 decodes to 0, under min 0x800), values above 0x10FFFF
        // and surrogates (ED A0 80 is 0xD800). For E2 82 41 the loop stops at k = 2, so one U+FFFD
        // covers E2 82 and 41 is read afresh as 'A'.
        if (k <= static_cast<size_t>(extra) || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += static_cast<char16_t>(kReplacement);
            bad = true;
            i += k;
            continue;
        }
        AppendUtf16(out, c);
        i += k;
    }
    if (lossy) *lossy = bad;
    return out;
}

}  // namespace tarnelo
