// _wtof reads as the C library's wcstod does, in the "C" locale, and GetModuleHandleW names the program.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <tchar.h>
#include <windows.h>

namespace {

// Each case expects the value of the longest leading number: "1,5" stops at the comma since the
// "C" locale's decimal point is a dot, "0x1A" is read as hexadecimal 26, text with no number gives
// 0, and "1e-400" underflows to 0.
TEST(WideRuntime, WtofReadsTheLeadingNumber) {
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"29.97", 29.97}, {u"  15", 15.0},     {u"\t+7.5", 7.5},   {u"-2.25", -2.25}, {u"1e1", 10.0},
        {u"3.5fps", 3.5},  {u"1,5", 1.0},       {u".5", 0.5},       {u"abc", 0.0},     {u"", 0.0},
        {u"0x1A", 26.0},   {u"30\u00e9", 30.0}, {u"\u00a030", 0.0}, {u"1e-400", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        EXPECT_DOUBLE_EQ(_wtof(c.text), c.value);
    }
    // Overflow gives infinity, "nan" reads as a NaN, and a null pointer gives 0.
    EXPECT_EQ(_wtof(u"1e400"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(_wtof(u"nan")));
    EXPECT_EQ(_wtof(nullptr), 0.0);
}

TEST(WideRuntime, ModuleHandleOfTheProgramOnly) {
    HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    // The last error is cleared so the check below sees the code this call sets, not one left
    // over.
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
