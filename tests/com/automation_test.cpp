// BSTR and VARIANT.
#include <gtest/gtest.h>

#include "testing/fake_filter.h"
#include "testing/live_objects.h"

using tarnelo::testing::RefCount;

namespace {

// Only the change in the live string count is checked, so strings other tests still hold do not
// matter.
TEST(Automation, StringsKeepTheirLengthAndTerminator) {
    long strings = tarnelo::LiveStringCount();
    BSTR s = SysAllocString(u"KRV");
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[3], 0);
    // The length is given explicitly, so the zero in the middle is kept and counted as part of the
    // string.
    BSTR embedded = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(embedded), 3u) << "a zero inside counts";
    // With no source the string is still allocated at the given length, and its first unit is
    // zero.
    BSTR blank = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(blank), 4u);
    EXPECT_EQ(blank[0], 0);
    EXPECT_EQ(tarnelo::LiveStringCount(), strings + 3);
    // A null source yields no string, a null string has length zero, and neither one counts as a
    // live string.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(s);
    SysFreeString(embedded);
    SysFreeString(blank);
    SysFreeString(nullptr);
    EXPECT_EQ(tarnelo::LiveStringCount(), strings);
}

TEST(Automation, VariantsOwnWhatTheyHold) {
    long strings = tarnelo::LiveStringCount();
    VARIANT text;
    VariantInit(&text);
    EXPECT_EQ(text.vt, VT_EMPTY);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"name");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    // VariantCopy allocates a second string for VT_BSTR, which is why the live count rises by two
    // and falls back only after both variants are cleared.
    EXPECT_NE(copy.bstrVal, text.bstrVal) << "a deep copy";
    EXPECT_EQ(std::u16string(copy.bstrVal), u"name");
    EXPECT_EQ(tarnelo::LiveStringCount(), strings + 2);
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_EQ(tarnelo::LiveStringCount(), strings);

    auto filter = tarnelo::MakeComObject<tarnelo::testing::FakeFilter>(u"f");
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    // detach moves the only reference into the variant, so clearing `object` is what finally
    // destroys the filter.
    object.punkVal = filter.detach();
    ASSERT_EQ(VariantCopy(&copy, &object), S_OK);
    // Copying a VT_UNKNOWN adds a reference to the same object instead of making a new one, and
    // VariantClear on the copy takes that reference back.
    EXPECT_EQ(RefCount(object.punkVal), 2u);
    VariantClear(&copy);
    EXPECT_EQ(RefCount(object.punkVal), 1u);
    long live = tarnelo::LiveObjectCount();
    VariantClear(&object);
    EXPECT_EQ(tarnelo::LiveObjectCount(), live - 1);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
