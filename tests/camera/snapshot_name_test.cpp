// Forming the snapshot file name from the pattern and the counter.
#include <string>

#include <gtest/gtest.h>

#include "camera/snapshot_name.h"

namespace {

std::u16string Format(const std::u16string& pattern, INT count, int units = 260) {
    std::u16string name(units, u'#');
    int fitted = FormatSnapFileName(pattern.c_str(), count, name.data(), units);
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    return fitted ? name : u"<none>" + name;
}

// Only the two characters "%d" are replaced. A lone '%' and other directives are copied as they
// stand, and "%%" is not an escape: in "%s%x%%d" the first '%' of "%%d" is kept and the following
// "%d" becomes "5". Both ends of the 32-bit range print in full.
TEST(SnapshotName, EveryPercentDIsReplacedAndEverythingElseCopied) {
    const struct {
        const char* name;
        std::u16string pattern;
        INT count;
        std::u16string expected;
    } cases[] = {
        {"default", u"C:\\P\\TarneloSnap%d.BMP", 0, u"C:\\P\\TarneloSnap0.BMP"},
        {"twice", u"a%d-%d.bmp", 12, u"a12-12.bmp"},
        {"no placeholder", u"same.bmp", 7, u"same.bmp"},
        {"lone percent", u"100%.bmp", 3, u"100%.bmp"},
        {"percent at end", u"x%", 3, u"x%"},
        {"other directive", u"%s%x%%d", 5, u"%s%x%5"},
        {"negative counter", u"n%d", -42, u"n-42"},
        {"most negative", u"%d", -2147483647 - 1, u"-2147483648"},
        {"largest", u"%d", 2147483647, u"2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Format(c.pattern, c.count), c.expected);
    }
}

TEST(SnapshotName, ANameThatDoesNotFitIsNotTruncatedButLeftEmpty) {
    std::u16string base(255, u'a');
    // The name is 255 'a' plus "1234", which is 259 units. With its terminator that is exactly
    // 260, the buffer size, so it fits. With "12345" it would need 261 units.
    EXPECT_EQ(Format(base + u"%d", 1234), base + u"1234") << "259 units fit";
    EXPECT_EQ(Format(base + u"%d", 12345), u"<none>") << "260 units do not";
    EXPECT_EQ(Format(std::u16string(259, u'b'), 0), std::u16string(259, u'b'));
    // Three copies of "99" make "999999", six units with no room for the terminator in a six-unit
    // buffer, so the buffer is left empty.
    EXPECT_EQ(Format(u"%d%d%d", 99, 6), u"<none>");
    // "ab" and its terminator fill all three units exactly.
    EXPECT_EQ(Format(u"ab", 0, 3), u"ab");
}

}  // namespace
