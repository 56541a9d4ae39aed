// The compiled resource script, read back through the platform's readers.
#include <string>

#include <winres.h>

#include "user/dialog_template.h"
#include "user/resource_table.h"
#include "user/user_fixture.h"
#include "user/user_resources.h"
#include "resource.h"

namespace tarnelo::testing {
namespace {

using ResourcesTest = UserTest;

// Module handle of the test executable, where the compiled resources are linked; every loader call
// below reads from it.
HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

TEST_F(ResourcesTest, StringsLoadIntoTheirBuffersAndTruncateSafely) {
    WCHAR buffer[100];
    // LoadStringW returns the characters copied without the terminator, so a seven-letter title
    // gives 7.
    EXPECT_EQ(LoadStringW(Instance(), STR_TITLE, buffer, 100), 7);
    EXPECT_EQ(std::u16string(buffer), u"Tarnelo");
    EXPECT_EQ(LoadStringW(Instance(), STR_CLASS, buffer, 100), 7);
    EXPECT_EQ(std::u16string(buffer), u"TARNELO");

    WCHAR small[4];
    // A 4-character buffer holds three characters plus the terminator, so the count is 3 and the
    // text is cut to "Tar" rather than overrunning.
    EXPECT_EQ(LoadStringW(Instance(), STR_TITLE, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"Tar");
    EXPECT_EQ(LoadStringW(Instance(), 104, buffer, 100), 0) << "an id in a loaded block but without a string";
    EXPECT_EQ(buffer[0], 0);
    // 4000 falls in a block with no strings at all, so the lookup fails before any block is read,
    // also returning 0.
    EXPECT_EQ(LoadStringW(Instance(), 4000, buffer, 100), 0);
}

TEST_F(ResourcesTest, MainMenuHasTheThreeDropDownsInOrder) {
    HMENU handle = LoadMenuW(Instance(), MAKEINTRESOURCEW(MENU_MAIN));
    // FindMenu maps the handle to the model's Menu so the test can walk items and popups that the
    // handle alone hides.
    Menu* menu = UserModel::Get().FindMenu(handle);
    ASSERT_NE(menu, nullptr);
    struct Row {
        std::u16string text;
        UINT id;  // 0 for a separator
    };
    // Each drop-down's title paired with its rows in order; the '&' mnemonic markers are kept in
    // the stored text and compared literally.
    const std::vector<std::pair<std::u16string, std::vector<Row>>> expected = {
        {u"&Setting",
         {{u"Video Filter &Setting", CMD_FILTER_SETTINGS},
          {u"Video &Pin Setting", CMD_PIN_SETTINGS},
          {u"", 0},
          {u"E&xit", CMD_EXIT}}},
        {u"&Capture",
         {{u"&Preview", CMD_PREVIEW},
          {u"&Capture Video", CMD_CAPTURE_VIDEO},
          {u"&Snap", CMD_SNAP},
          {u"", 0},
          {u"Set &Output Frame Rate", CMD_SET_FRAME_RATE},
          {u"Set &Video File Path", CMD_SET_VIDEO_PATH},
          {u"Set S&nap File Path", CMD_SET_SNAP_PATH}}},
        {u"&Help", {{u"&About ...", CMD_ABOUT}}},
    };
    // Asserting the count first keeps the indexed loops from running past the parsed items.
    ASSERT_EQ(menu->items().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const MenuItem& top = menu->items()[i];
        EXPECT_EQ(top.text, expected[i].first);
        ASSERT_TRUE(top.popup);
        const auto& rows = expected[i].second;
        ASSERT_EQ(top.popup->items().size(), rows.size()) << i;
        for (size_t j = 0; j < rows.size(); ++j) {
            const MenuItem& item = top.popup->items()[j];
            // The separator flag is derived from id 0, so a separator row is also checked for
            // empty text and id 0 by the next lines.
            EXPECT_EQ(item.separator, rows[j].id == 0) << i << "/" << j;
            EXPECT_EQ(item.text, rows[j].text);
            EXPECT_EQ(item.id, rows[j].id);
            EXPECT_EQ(item.state, 0u) << "every item starts enabled and unchecked";
        }
    }
    EXPECT_TRUE(DestroyMenu(handle));
    // After DestroyMenu the model no longer resolves the handle, so a destroyed menu cannot be
    // found again.
    EXPECT_EQ(UserModel::Get().FindMenu(handle), nullptr);
}

TEST_F(ResourcesTest, AcceleratorsAreAltWithCharacterCodes) {
    HACCEL accel = LoadAcceleratorsW(Instance(), MAKEINTRESOURCEW(ACCEL_MAIN));
    const std::vector<ACCEL>* table = UserModel::Get().FindAccelerators(accel);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // FALT without FVIRTKEY makes key a character code rather than a virtual-key code, so both
        // Alt+? and Alt+/ send CMD_ABOUT.
        EXPECT_EQ((*table)[i].fVirt, FALT) << "not FVIRTKEY";
        EXPECT_EQ((*table)[i].cmd, CMD_ABOUT);
    }
    EXPECT_EQ((*table)[0].key, u'?');
    EXPECT_EQ((*table)[1].key, u'/');
}

// Expected values for one control; classAtom 0 selects the check by text id and class name used
// for the About icon instead of atom and title.
struct ControlRow {
    int id;
    WORD classAtom;
    std::u16string text;
    short x, y, cx, cy;
    DWORD style;
};

// One dialog's expected header fields and its controls in template order; name labels failures
// through SCOPED_TRACE.
struct DialogRow {
    const char* name;
    WORD resource;
    std::u16string caption;
    short cx, cy;
    WORD weight;
    std::vector<ControlRow> controls;
};

// Header style shared by all four dialogs; DS_SETFONT is what makes the template carry the font
// fields checked below.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kOk = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON;
// The ordinal class atoms dialog templates use for the predefined Button, Edit and Static classes.
constexpr WORD kButton = 0x80, kEditClass = 0x81, kStatic = 0x82;

TEST_F(ResourcesTest, DialogTemplatesAreExactlyAsDesigned) {
    const std::vector<DialogRow> rows = {
        {"frame rate",
         DLG_FRAME_RATE,
         u"FPS Setting",
         115,
         54,
         400,
         {{BTN_FRAME_RATE_OK, kButton, u"OK", 58, 33, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
          {EDIT_FRAME_RATE, kEditClass, u"", 59, 16, 34, 15, kEdit},
          {IDC_STATIC, kStatic, u"Please Set Target FPS:", 7, 7, 74, 8, kChild | WS_GROUP | SS_LEFT}}},
        {"video path",
         DLG_VIDEO_PATH,
         u"Video Path Setting",
         193,
         50,
         400,
         {{IDOK, kButton, u"OK", 136, 30, 50, 14, kOk},
          {EDIT_VIDEO_PATH, kEditClass, u"", 7, 16, 179, 14, kEdit},
          {TXT_VIDEO_PATH, kStatic, u"Please Input Video Save Path and Name Below:", 7, 7, 152, 8,
           kChild | WS_GROUP | SS_LEFT}}},
        {"snap path",
         DLG_SNAP_PATH,
         u"BMP Path Setting",
         245,
         62,
         400,
         {{IDOK, kButton, u"OK", 189, 40, 50, 14, kOk},
          {EDIT_SNAP_PATH, kEditClass, u"", 7, 26, 231, 14, kEdit},
          {IDC_STATIC, kStatic,
           u"Please Input Snap BMP File Saving Path and File Name.\nInsert a '%d' in Filename will automatically "
           u"assign save counts into files.",
           7, 7, 271, 17, kChild | WS_GROUP | SS_LEFT}}},
        {"about",
         DLG_ABOUT,
         u"About Tarnelo",
         170,
         62,
         0,
         {{IDC_STATIC, 0, u"", 14, 14, 20, 20, kChild | SS_ICON},
          {IDC_STATIC, kStatic, u"Tarnelo, Version 1.01", 42, 14, 114, 8, kChild | WS_GROUP | SS_NOPREFIX},
          {IDOK, kButton, u"OK", 113, 41, 50, 14, kOk | WS_GROUP}}},
    };
    for (const DialogRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Find returns the raw dialog resource bytes from the linked table, and
        // ParseDialogTemplate decodes them; a failed parse ends only this row's checks via
        // ASSERT_TRUE.
        auto bytes = ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_DIALOG), MAKEINTRESOURCEW(row.resource));
        auto t = ParseDialogTemplate(bytes);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->extended);
        EXPECT_EQ(t->style, kDialogStyle);
        EXPECT_EQ(t->caption, row.caption);
        // Every dialog is placed at 0,0; only the sizes vary per row.
        EXPECT_EQ(t->x, 0);
        EXPECT_EQ(t->y, 0);
        EXPECT_EQ(t->cx, row.cx);
        EXPECT_EQ(t->cy, row.cy);
        EXPECT_EQ(t->fontName, u"MS Shell Dlg");
        EXPECT_EQ(t->pointSize, 8);
        // Weight differs per row: 400 for the three settings dialogs, 0 for the About box.
        EXPECT_EQ(t->weight, row.weight);
        EXPECT_EQ(t->italic, 0);
        EXPECT_EQ(t->charset, 1) << "DEFAULT_CHARSET";
        // Counts must match before indexing controls by position.
        ASSERT_EQ(t->controls.size(), row.controls.size());
        for (size_t i = 0; i < row.controls.size(); ++i) {
            const DialogControlTemplate& c = t->controls[i];
            const ControlRow& want = row.controls[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(c.id, want.id);
            EXPECT_EQ(c.style, want.style);
            EXPECT_EQ(c.x, want.x);
            EXPECT_EQ(c.y, want.y);
            EXPECT_EQ(c.cx, want.cx);
            EXPECT_EQ(c.cy, want.cy);
            // A nonzero expected atom means the control's class came as an ordinal and its title
            // as a string; only the icon row uses 0.
            if (want.classAtom) {
                EXPECT_EQ(c.classAtom, want.classAtom);
                EXPECT_EQ(c.text, want.text);
            } else {
                // The About box's icon control names icon 128 through the static class.
                EXPECT_EQ(c.textId, ICON_ABOUT);
                // The class may be stored as the Static atom or as a name, and the name check
                // accepts both spellings.
                EXPECT_TRUE(c.classAtom == kStatic || c.className == u"Static" || c.className == u"STATIC");
            }
        }
    }
}

TEST_F(ResourcesTest, IconGroupsHoldTwoCameraPicturesAndTheAboutBoxShowsTheSame) {
    // All three group ids must yield the same two-image layout.
    for (WORD group : {WORD{ICON_LARGE}, WORD{ICON_SMALL}, WORD{ICON_ABOUT}}) {
        std::vector<uint8_t> ico = IconFileOf(group);
        // A 6-byte header plus two 16-byte directory entries is 38 bytes, so every index read
        // below stays in range.
        ASSERT_GT(ico.size(), 6u + 32) << group;
        // ico[4] is the low byte of the header's image count.
        EXPECT_EQ(ico[4], 2) << "two images";
        // Each entry: 32 x 32, then the bit count (4 for 16 colours, 8 for 256).
        EXPECT_EQ(ico[6], 32);
        EXPECT_EQ(ico[7], 32);
        // Bit count sits 6 bytes into an entry; the second entry starts at 6 + 16 = 22, so its
        // width is at 22 and its bit count at 28.
        EXPECT_EQ(ico[6 + 6], 4);
        EXPECT_EQ(ico[6 + 16], 32);
        EXPECT_EQ(ico[6 + 16 + 6], 8);
        // LoadIconW must give a handle that IconGroupOf maps back to the same group id it was
        // loaded from.
        HICON icon = LoadIconW(Instance(), MAKEINTRESOURCEW(group));
        ASSERT_TRUE(IconGroupOf(icon));
        EXPECT_EQ(*IconGroupOf(icon), group);
    }
    // Whole reassembled files are compared, not just their headers.
    EXPECT_EQ(IconFileOf(ICON_LARGE), IconFileOf(ICON_SMALL)) << "the same two pictures";
    EXPECT_EQ(IconFileOf(ICON_LARGE), IconFileOf(ICON_ABOUT));
    // A null instance loads a system cursor, which must exist even though the module holds no
    // cursor resource.
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
}

TEST_F(ResourcesTest, ManifestIsAnEmptyAssembly) {
    auto bytes = ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_MANIFEST),
                                              MAKEINTRESOURCEW(CREATEPROCESS_MANIFEST_RESOURCE_ID));
    // The bytes are copied into a narrow string for plain text search; the XML is not parsed.
    std::string manifest(bytes.begin(), bytes.end());
    EXPECT_NE(manifest.find("<assembly"), std::string::npos);
    EXPECT_NE(manifest.find("</assembly>"), std::string::npos);
    // None of these element names may appear, so the manifest declares no dependencies and no
    // execution level.
    for (const char* absent : {"dependency", "trustInfo", "requestedExecutionLevel"})
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
}

// Uses ResourceTable directly, without the window-model fixture.
TEST(ResourceTableTest, MalformedFilesAreRefusedWhole) {
    ResourceTable table;
    // An empty first entry, then one that claims more data than the file holds.
    std::vector<uint8_t> bytes(32, 0);
    bytes[4] = 32;
    std::vector<uint8_t> entry = {0x00, 0x10, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 6, 0, 0xFF, 0xFF, 1, 0};
    entry.resize(32, 0);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    EXPECT_FALSE(table.Load(bytes));
    // Size 0 shows Load kept nothing, not even the entry that came before the bad one.
    EXPECT_EQ(table.size(), 0u);
}

}  // namespace
}  // namespace tarnelo::testing
