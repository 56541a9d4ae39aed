// UTF-16 to the ANSI code page (UTF-8 here) and back, with the size query and the buffer rules.
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Each case runs under both CP_ACP and CP_UTF8 with the same expected bytes, so the ANSI page must
// convert exactly as UTF-8 does. That includes replacing a lone surrogate with EF BF BD.
TEST(CodePages, WideToNarrow) {
    const struct {
        const char* name;
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {"ASCII", u"KRV-M482CAM", "KRV-M482CAM"},
        {"two-byte", u"Kamera \u00e9", "Kamera \xc3\xa9"},
        {"three-byte", u"\u20ac", "\xe2\x82\xac"},
        {"surrogate pair", u"\U0001F4F7", "\xf0\x9f\x93\xb7"},
        {"lone high surrogate replaced", std::u16string(1, u'\xD83D') + u"x", "\xef\xbf\xbdx"},
        {"lone low surrogate replaced", std::u16string(1, u'\xDCF7'), "\xef\xbf\xbd"},
    };
    for (UINT page : {UINT(CP_ACP), UINT(CP_UTF8)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (page == CP_ACP ? " ACP" : " UTF-8"));
            int withTerminator = static_cast<int>(c.narrow.size()) + 1;
            // A null output with size 0 is a size query that returns the bytes needed.
            EXPECT_EQ(WideCharToMultiByte(page, 0, c.wide.c_str(), -1, nullptr, 0, nullptr, nullptr), withTerminator);
            char out[32];
            // The 'z' filling makes visible any byte the call does not write.
            std::memset(out, 'z', sizeof out);
            ASSERT_EQ(WideCharToMultiByte(page, 0, c.wide.c_str(), -1, out, withTerminator, nullptr, nullptr),
                      withTerminator);
            // Building a std::string from `out` relies on the terminator the previous call just
            // wrote.
            EXPECT_EQ(std::string(out), c.narrow);
            std::memset(out, 'z', sizeof out);
            // With an explicit count the terminator is not part of the input, so the result is one
            // byte shorter. The byte after the text must still be the 'z' from the filling.
            int counted = static_cast<int>(c.wide.size());
            ASSERT_EQ(WideCharToMultiByte(page, 0, c.wide.c_str(), counted, out, sizeof out, nullptr, nullptr),
                      withTerminator - 1);
            EXPECT_EQ(out[withTerminator - 1], 'z') << "no terminator for a counted string";
        }
    }
}

// One 'z'-filled buffer is shared by every case and checked after each one, so no failing call may
// write even part of its output. For example, "KRV-M48" needs 8 bytes with its terminator but only
// 7 are allowed, and "abcdef" plus the 3-byte euro sign needs 10 of 8.
TEST(CodePages, WideToNarrowFailures) {
    char out[8];
    std::memset(out, 'z', sizeof out);
    const struct {
        const char* name;
        UINT page;
        DWORD flags;
        const WCHAR* wide;
        int count;
        int size;
        BOOL* usedDefault;
        DWORD error;
    } cases[] = {
        {"buffer one byte short", CP_ACP, 0, u"KRV-M48", -1, 7, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {"multi-byte character does not fit", CP_ACP, 0, u"abcdef\u20ac", -1, 8, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {"no input", CP_ACP, 0, nullptr, -1, 8, nullptr, ERROR_INVALID_PARAMETER},
        {"zero count", CP_ACP, 0, u"a", 0, 8, nullptr, ERROR_INVALID_PARAMETER},
        {"negative size", CP_ACP, 0, u"a", -1, -1, nullptr, ERROR_INVALID_PARAMETER},
        {"unknown code page", 1252, 0, u"a", -1, 8, nullptr, ERROR_INVALID_PARAMETER},
        {"UTF-8 has no default character", CP_UTF8, 0, u"a", -1, 8, reinterpret_cast<BOOL*>(out),
         ERROR_INVALID_PARAMETER},
        {"UTF-8 rejects other flags", CP_UTF8, 0x400, u"a", -1, 8, nullptr, ERROR_INVALID_FLAGS},
        {"invalid characters on request", CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", -1, 8, nullptr,
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        // No default character is ever passed. The UTF-8 case that passes a used-default flag
        // points it into `out`, so that call must also fail before it touches the flag.
        EXPECT_EQ(WideCharToMultiByte(c.page, c.flags, c.wide, c.count, out, c.size, nullptr, c.usedDefault), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'z')) << "nothing written";
    }
    // Under CP_ACP, unlike the UTF-8 case above, a default character and flag are accepted. The
    // flag is cleared when nothing was substituted, and "ok" plus its terminator gives 3.
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ok", -1, out, sizeof out, "?", &used), 3);
    EXPECT_FALSE(used);
}

// Invalid input becomes U+FFFD rather than failing. The overlong "\xc0\xaf" yields one replacement
// for each byte, while the encoded surrogate and the truncated sequence each yield one.
TEST(CodePages, NarrowToWide) {
    const struct {
        const char* name;
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"ASCII", "Pictures", u"Pictures"},
        {"two-byte", "Bilder \xc3\xa9", u"Bilder \u00e9"},
        {"four-byte becomes a pair", "\xf0\x9f\x93\xb7", u"\U0001F4F7"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence", "a\xe2\x82", u"a\uFFFD"},
        {"overlong encoding", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts are in UTF-16 units, so the four-byte sequence becomes a surrogate pair: 2 units
        // plus the terminator makes 3.
        int withTerminator = static_cast<int>(c.wide.size()) + 1;
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.narrow.c_str(), -1, nullptr, 0), withTerminator);
        WCHAR out[16];
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.narrow.c_str(), -1, out, 16), withTerminator);
        EXPECT_EQ(std::u16string(out), c.wide);
        // Given an explicit byte count, no terminator is produced.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.narrow.data(), static_cast<int>(c.narrow.size()), out, 16),
                  withTerminator - 1);
    }
    WCHAR out[4];
    SetLastError(0);
    // MB_ERR_INVALID_CHARS turns the stray 0x80 from a replacement into a failure.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", -1, out, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // "abcd" needs five units with its terminator, but the buffer holds four.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, out, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Only a size of zero makes a null output a query, so a null output with size 4 is rejected.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
