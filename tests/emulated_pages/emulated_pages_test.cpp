// The camera's own pages over the emulator serving one description of a real camera
// (TARNELO_TEST_DESCRIPTION; scripts/emulate-camera.sh serves it as /dev/video0). What the pages show is
// judged against the description file, read by the emulator's parser, and what reaches the camera by
// VIDIOC_G_CTRL on a descriptor of our own.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <olectl.h>
#include <windows.h>

#include "description.h"
#include "devices/pages/control_page.h"
#include "devices/v4l2/v4l2_camera.h"
#include "kernel32/utf.h"
#include "ole/ole_fixture.h"
#include "ole/property_frame.h"
#include "user/user_input.h"

namespace tarnelo {
namespace {

// The tests open the camera object's property pages through OleCreatePropertyFrame and judge them
// against the first node of the parsed description and against the device itself. kPlacements and
// PlaceOf decide where each described control should appear. ShowPage selects a tab and rebuilds
// its rows from the window model. The steps given to user->Do and PressButton are only read after
// OpenPages returns, so they run inside the modal frame it opens. Their results are copied into
// plain variables because the windows are gone by the time the checks run. Device reads go through
// a descriptor of their own on kNode, apart from the camera object.
constexpr const char* kNode = "/dev/video0";

// The page each control of a description belongs on, with the caption the page gives it; an automatic
// mode is the Auto box of its manual control. Controls not listed go on "Device Controls" under the
// driver's own name.
struct Placement {
    uint32_t id;
    const char16_t* page;
    const char16_t* caption;
    // The control whose automatic mode governs this one, or 0 when there is none; its Auto box
    // sits on this row.
    uint32_t autoId;
};
constexpr Placement kPlacements[] = {
    {V4L2_CID_BRIGHTNESS, u"Video Proc Amp", u"Brightness", 0},
    {V4L2_CID_CONTRAST, u"Video Proc Amp", u"Contrast", 0},
    {V4L2_CID_HUE, u"Video Proc Amp", u"Hue", V4L2_CID_HUE_AUTO},
    {V4L2_CID_SATURATION, u"Video Proc Amp", u"Saturation", 0},
    {V4L2_CID_SHARPNESS, u"Video Proc Amp", u"Sharpness", 0},
    {V4L2_CID_GAMMA, u"Video Proc Amp", u"Gamma", 0},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, u"Video Proc Amp", u"White Balance", V4L2_CID_AUTO_WHITE_BALANCE},
    {V4L2_CID_BACKLIGHT_COMPENSATION, u"Video Proc Amp", u"Backlight Comp.", 0},
    {V4L2_CID_GAIN, u"Video Proc Amp", u"Gain", V4L2_CID_AUTOGAIN},
    {V4L2_CID_POWER_LINE_FREQUENCY, u"Video Proc Amp", u"PowerLine Frequency", 0},
    {V4L2_CID_ZOOM_ABSOLUTE, u"Camera Control", u"Zoom", 0},
    {V4L2_CID_FOCUS_ABSOLUTE, u"Camera Control", u"Focus", V4L2_CID_FOCUS_AUTO},
    {V4L2_CID_EXPOSURE_ABSOLUTE, u"Camera Control", u"Exposure", V4L2_CID_EXPOSURE_AUTO},
    {V4L2_CID_IRIS_ABSOLUTE, u"Camera Control", u"Iris", 0},
    {V4L2_CID_PAN_ABSOLUTE, u"Camera Control", u"Pan", 0},
    {V4L2_CID_TILT_ABSOLUTE, u"Camera Control", u"Tilt", 0},
    {V4L2_CID_EXPOSURE_AUTO_PRIORITY, u"Camera Control", u"Low Light Compensation", 0},
};

// A row as the page shows it.
struct ShownRow {
    std::u16string caption;
    // The window holding the value: an edit, a combo box or a check box.
    HWND value = nullptr;
    // The static text that follows the value and starts with "(", for example "(0 to 255)"; empty
    // when there is none.
    std::u16string range;
    // Null when the row has no Auto box.
    HWND autoBox = nullptr;
};

std::u16string Text(const std::string& s) { return FromUtf8(s); }
std::u16string Decimal(long v) { return Text(std::to_string(v)); }

// The driver's name of a control, as uvcvideo prints it in its queries ("White Balance Temperature").
std::u16string DriverName(const std::string& name) {
    // Each underscore becomes a space and capitalises the next character; other characters are
    // kept as they are, so "exposure_auto" becomes "Exposure Auto".
    std::string out;
    bool start = true;
    for (char ch : name) {
        if (ch == '_') {
            out.push_back(' ');
            start = true;
            continue;
        }
        out.push_back(start ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch);
        start = false;
    }
    return Text(out);
}

int32_t DeviceValue(uint32_t id) {
    // A new descriptor on each call reads the control as the driver holds it, whatever the camera
    // object has cached.
    int fd = ::open(kNode, O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    v4l2_control c{id, 0};
    EXPECT_EQ(::ioctl(fd, VIDIOC_G_CTRL, &c), 0) << std::hex << id;
    ::close(fd);
    return c.value;
}

bool DeviceInactive(uint32_t id) {
    int fd = ::open(kNode, O_RDWR | O_NONBLOCK);
    v4l2_queryctrl q{};
    q.id = id;
    EXPECT_EQ(::ioctl(fd, VIDIOC_QUERYCTRL, &q), 0);
    ::close(fd);
    // The tests take this flag to mean that an automatic mode currently governs the control.
    return (q.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
}

class EmulatedPages : public testing::OleTest {
protected:
    void SetUp() override {
        const char* path = std::getenv("TARNELO_TEST_DESCRIPTION");
        // Without both variables there is no emulated node to talk to, so the test is skipped
        // rather than failed.
        if (!path || !std::getenv("LD_PRELOAD")) GTEST_SKIP() << "run by scripts/emulate-camera.sh with a description";
        std::string error;
        ASSERT_TRUE(v4l2emu::ParseDescription(path, &description, &error)) << error;
        ASSERT_FALSE(description.nodes.empty());
        // Only the first node is compared, since the camera is created on kNode alone.
        controls = description.nodes[0].controls;
        // OleTest::SetUp runs only after the description is parsed, so a skip leaves `user` unset,
        // and TearDown checks for that.
        OleTest::SetUp();
        ASSERT_EQ(CreateV4l2Camera(SystemV4l2DeviceOps(), kNode, IID_IUnknown, camera.put_void()), S_OK);
    }
    void TearDown() override {
        if (!user) return;  // skipped before the window model was set up
        // The camera is released before the OLE fixture tears down.
        camera = nullptr;
        OleTest::TearDown();
    }
    // The frame's tabs, by caption.
    std::vector<std::u16string> Tabs() const {
        std::vector<std::u16string> tabs;
        // Tab ids are probed from 0 until GetDlgItem finds none, so the tabs come back in the
        // frame's order.
        for (int i = 0; HWND tab = GetDlgItem(Frame(), PropertyFrameTabId(i)); ++i)
            tabs.push_back(UserModel::Get().Find(tab)->text);
        return tabs;
    }
    // Shows the page with this caption and returns its rows, by caption.
    std::map<std::u16string, ShownRow> ShowPage(const std::u16string& caption) {
        std::vector<std::u16string> tabs = Tabs();
        for (size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i] == caption)
                SendMessageW(Frame(), WM_COMMAND, MAKEWPARAM(PropertyFrameTabId(static_cast<int>(i)), BN_CLICKED), 0);
        std::map<std::u16string, ShownRow> rows;
        UserModel& model = UserModel::Get();
        for (HWND p : model.Find(Frame())->children) {
            Window* page = model.Find(p);
            // Only visible dialog children of the frame are pages; the pages of other tabs are
            // hidden and skipped.
            if (page->kind != WindowKind::Dialog || !page->visible()) continue;
            std::u16string label;
            ShownRow* last = nullptr;
            for (HWND c : page->children) {
                Window* w = model.Find(c);
                // Children are read in order. A static label sets the caption of the next value. A
                // push button that is not a check box names itself. An id in the Auto range
                // attaches to the last row. A static starting with "(" is the last row's range.
                if (w->id >= ControlPage::ValueId(0) && w->id < ControlPage::AutoId(0)) {
                    std::u16string name = w->kind == WindowKind::Button && !w->isCheckBox() ? w->text : label;
                    last = &rows[name];
                    last->caption = name;
                    last->value = c;
                } else if (w->id >= ControlPage::AutoId(0) && w->id < ControlPage::kDefaultId && last) {
                    last->autoBox = c;
                } else if (w->kind == WindowKind::Static) {
                    if (last && !w->text.empty() && w->text[0] == u'(')
                        last->range = w->text;
                    else
                        label = w->text;
                }
            }
        }
        return rows;
    }
    // Opens the camera's pages as the program does; `steps` runs in them.
    void OpenPages() {
        auto specify = camera.as<ISpecifyPropertyPages>();
        ASSERT_TRUE(specify);
        CAUUID list{};
        ASSERT_EQ(specify->GetPages(&list), S_OK);
        IUnknown* object = camera.get();
        // With no pages there is no frame to open, but the list is still freed.
        if (list.cElems) {
            EXPECT_EQ(
                OleCreatePropertyFrame(owner, 30, 30, nullptr, 1, &object, list.cElems, list.pElems, 0, 0, nullptr),
                S_OK);
        }
        CoTaskMemFree(list.pElems);
    }
    const v4l2emu::ControlEntry* Control(uint32_t id) const {
        for (const auto& c : controls)
            if (c.id == id) return &c;
        return nullptr;
    }
    // Where the description's control shows: page and caption; the manual control for an automatic mode.
    void PlaceOf(const v4l2emu::ControlEntry& c, std::u16string* page, std::u16string* caption, bool* isAuto) const {
        *isAuto = false;
        for (const Placement& p : kPlacements) {
            if (!Control(p.id)) continue;
            // An entry is used only when its manual control is described. Then both the manual
            // control and its automatic mode land on that entry, and isAuto tells them apart. An
            // automatic mode whose manual control is missing falls through to Device Controls.
            if (p.id == c.id || (p.autoId && p.autoId == c.id)) {
                *page = p.page;
                *caption = p.caption;
                *isAuto = p.autoId == c.id;
                return;
            }
        }
        *page = u"Device Controls";
        *caption = DriverName(c.name);
    }

    v4l2emu::Description description;
    std::vector<v4l2emu::ControlEntry> controls;
    ComPtr<IUnknown> camera;
};

TEST_F(EmulatedPages, EachControlIsOnItsPageWithItsRangeValueMenuAndInactiveState) {
    std::map<std::u16string, std::map<std::u16string, ShownRow>> pages;
    std::vector<std::u16string> tabs;
    std::map<std::u16string, std::vector<std::u16string>> items;
    std::map<std::u16string, int> selection;
    std::map<std::u16string, std::u16string> text;
    std::map<std::u16string, bool> enabled, checked;
    // Every tab is shown in turn, and each row's state is copied under the key "page/caption",
    // plus "page/caption/Auto" for the Auto box.
    user->Do([&] {
        tabs = Tabs();
        for (const std::u16string& tab : tabs) {
            pages[tab] = ShowPage(tab);
            for (auto& [caption, row] : pages[tab]) {
                Window* w = UserModel::Get().Find(row.value);
                std::u16string key = tab + u"/" + caption;
                items[key] = w->items;
                selection[key] = w->selection;
                text[key] = w->text;
                enabled[key] = w->enabled();
                checked[key] = w->checkState == BST_CHECKED;
                if (row.autoBox)
                    checked[key + u"/Auto"] = UserModel::Get().Find(row.autoBox)->checkState == BST_CHECKED;
            }
        }
    });
    user->PressButton(IDCANCEL);
    OpenPages();

    // There are tabs exactly when the description has controls.
    ASSERT_EQ(tabs.empty(), controls.empty());
    std::map<std::u16string, size_t> expectedRows;
    for (const v4l2emu::ControlEntry& c : controls) {
        std::u16string page, caption;
        bool isAuto;
        PlaceOf(c, &page, &caption, &isAuto);
        SCOPED_TRACE(c.name);
        std::u16string key = page + u"/" + caption;
        ASSERT_TRUE(pages[page].count(caption)) << "not on its page";
        ShownRow row = pages[page][caption];
        if (isAuto) {
            // For exposure the automatic control is a menu and V4L2_EXPOSURE_MANUAL means manual.
            // Every other automatic control is manual at 0. So the Auto box is checked for any
            // other value.
            int32_t manual = c.id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
            EXPECT_TRUE(row.autoBox) << "no Auto box";
            EXPECT_EQ(checked[key + u"/Auto"], c.value != manual);
            // Several automatic exposure modes: the camera's own menu offers them all.
            if (c.id != V4L2_CID_EXPOSURE_AUTO || c.menu.size() <= 2) continue;
            page = u"Device Controls";
            caption = DriverName(c.name);
            key = page + u"/" + caption;
            ASSERT_TRUE(pages[page].count(caption)) << "the exposure modes are not offered";
            row = pages[page][caption];
        }
        // Rows are counted per page, including the extra exposure row, for the row totals checked
        // after the loop.
        ++expectedRows[page];
        switch (c.type) {
            case V4L2_CTRL_TYPE_INTEGER:
                EXPECT_EQ(text[key], Decimal(c.value));
                EXPECT_EQ(row.range, u"(" + Decimal(c.minimum) + u" to " + Decimal(c.maximum) + u")");
                break;
            case V4L2_CTRL_TYPE_BOOLEAN: EXPECT_EQ(checked[key], c.value != 0); break;
            case V4L2_CTRL_TYPE_MENU: {
                std::vector<std::u16string> names;
                int at = -1;
                for (const auto& [index, name] : c.menu) {
                    // `at` is the position in the list, not the menu index. Entries with indices
                    // 0, 1 and 3 and a value of 3 give 2, and a value missing from the menu leaves
                    // -1.
                    if (index == c.value) at = static_cast<int>(names.size());
                    names.push_back(Text(name));
                }
                // The power line's list is named by the page, in the usual words.
                if (c.id != V4L2_CID_POWER_LINE_FREQUENCY)
                    EXPECT_EQ(items[key], names);
                else
                    EXPECT_EQ(items[key].size(), names.size());
                EXPECT_EQ(selection[key], at);
                break;
            }
            default: break;
        }
        EXPECT_EQ(enabled[key], !(c.flags & V4L2_CTRL_FLAG_INACTIVE)) << "inactive controls are disabled";
    }
    // Each tab shows exactly the expected number of rows, and each page that should exist has a
    // tab.
    for (const std::u16string& tab : tabs) EXPECT_EQ(pages[tab].size(), expectedRows[tab]) << "rows of " << ToUtf8(tab);
    for (const auto& [page, count] : expectedRows)
        EXPECT_NE(std::find(tabs.begin(), tabs.end(), page), tabs.end()) << "no page " << ToUtf8(page);
    if (controls.empty()) {
        EXPECT_TRUE(tabs.empty());
    }
}

TEST_F(EmulatedPages, AutoBoxesEnableTheirValueWhenOffAndApplyReachesTheCameraAndIsReadBack) {
    const Placement* pair = nullptr;
    for (const Placement& p : kPlacements)
        if (p.autoId && Control(p.id) && Control(p.autoId) && DeviceInactive(p.id)) pair = pair ? pair : &p;
    if (!pair) GTEST_SKIP() << "the camera has no control under an automatic mode";
    const v4l2emu::ControlEntry& manual = *Control(pair->id);
    // A third of the way into the range: for example, a minimum of 0 and a maximum of 300 give
    // 100.
    const LONG wanted = manual.minimum + (manual.maximum - manual.minimum) / 3;
    bool enabledBefore = true, enabledAfterOff = false, enabledAfterOn = true;
    std::u16string readBack;
    // The row is looked up again in each step, because ShowPage rebuilds the rows from the window
    // model every time.
    auto row = [&] { return ShowPage(pair->page)[pair->caption]; };
    user->Do([&] {
        ShownRow r = row();
        enabledBefore = IsWindowEnabled(r.value);
        ClickButton(r.autoBox);  // Auto off
    });
    user->Do([&] {
        ShownRow r = row();
        enabledAfterOff = IsWindowEnabled(r.value);
        TypeIntoEdit(r.value, Decimal(wanted));
    });
    // Apply sends Auto off and the typed value. Turning Auto back on after it is never applied,
    // because the frame is then cancelled.
    user->PressButton(kPropertyFrameApplyId);
    user->Do([&] {
        ShownRow r = row();
        readBack = UserModel::Get().Find(r.value)->text;
        ClickButton(r.autoBox);  // Auto on again
    });
    user->Do([&] { enabledAfterOn = IsWindowEnabled(row().value); });
    user->PressButton(IDCANCEL);
    OpenPages();

    EXPECT_FALSE(enabledBefore) << "inactive under its automatic mode";
    EXPECT_TRUE(enabledAfterOff);
    EXPECT_FALSE(enabledAfterOn);
    EXPECT_EQ(readBack, Decimal(wanted));
    EXPECT_EQ(DeviceValue(pair->id), wanted) << "Apply reached the camera";
    // Cancel gave back only what was not applied: the automatic mode stays off, as applied.
    EXPECT_TRUE(!DeviceInactive(pair->id));
}

// Several automatic exposure modes put the mode on two pages: its menu under "Device Controls" and the Auto
// box of "Camera Control". A change on one page shows on the other, and OK keeps the last one made.
TEST_F(EmulatedPages, AModeOnTwoPagesFollowsTheLastChangeMade) {
    const v4l2emu::ControlEntry* modes = Control(V4L2_CID_EXPOSURE_AUTO);
    if (!modes || !Control(V4L2_CID_EXPOSURE_ABSOLUTE) || modes->menu.size() <= 2)
        GTEST_SKIP() << "the exposure mode is on one page only";
    // The menu moves to manual, or away from it when the camera is already there; the Auto box then undoes it.
    const bool toManual = DeviceValue(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL;
    int at = -1;
    // Takes the first menu position that is manual exactly when toManual is true. If the camera is
    // in an automatic mode, that is the position of the manual entry.
    for (size_t i = 0; i < modes->menu.size(); ++i)
        if ((modes->menu[i].first == V4L2_EXPOSURE_MANUAL) == toManual && at < 0) at = static_cast<int>(i);
    ASSERT_GE(at, 0);
    bool autoShown = false;
    user->Do([&] { SelectComboItem(ShowPage(u"Device Controls")[DriverName(modes->name)].value, at); });
    user->Do([&] {
        ShownRow r = ShowPage(u"Camera Control")[u"Exposure"];
        ASSERT_TRUE(r.autoBox);
        autoShown = UserModel::Get().Find(r.autoBox)->checkState == BST_CHECKED;
        // autoShown is read before the click. The click then reverses the menu's choice, so OK
        // must leave the device in the opposite manual or automatic state from the menu's.
        ClickButton(r.autoBox);
    });
    user->PressButton(IDOK);
    OpenPages();
    EXPECT_EQ(autoShown, !toManual) << "the Auto box shows the mode chosen on the other page";
    EXPECT_EQ(DeviceValue(V4L2_CID_EXPOSURE_AUTO) == V4L2_EXPOSURE_MANUAL, !toManual) << "OK kept the last change";
}

TEST_F(EmulatedPages, OkKeepsAChangeOfEachKindAndDefaultPutsEveryValueBack) {
    if (controls.empty()) GTEST_SKIP() << "the camera has no controls";
    // One change per page, of the first control it shows enabled; then Default on every page.
    std::vector<std::pair<uint32_t, int32_t>> changed;
    user->Do([&] {
        for (const std::u16string& tab : Tabs()) {
            std::map<std::u16string, ShownRow> rows = ShowPage(tab);
            for (const v4l2emu::ControlEntry& c : controls) {
                std::u16string page, caption;
                bool isAuto;
                PlaceOf(c, &page, &caption, &isAuto);
                // Changes only the first enabled, non-automatic control placed on this tab's page;
                // the break below stops after one.
                if (page != tab || isAuto || !rows.count(caption) || !IsWindowEnabled(rows[caption].value)) continue;
                Window* w = UserModel::Get().Find(rows[caption].value);
                int32_t to = c.value;
                if (c.type == V4L2_CTRL_TYPE_INTEGER) {
                    // An integer goes to its maximum, or to its minimum when it is already there,
                    // so it changes whenever the two differ.
                    to = c.value == c.maximum ? c.minimum : c.maximum;
                    TypeIntoEdit(w->handle, Decimal(to));
                } else if (c.type == V4L2_CTRL_TYPE_BOOLEAN) {
                    to = !c.value;
                    ClickButton(w->handle);
                } else if (c.type == V4L2_CTRL_TYPE_MENU && c.menu.size() > 1) {
                    // Chooses the first menu entry unless the value is already that entry; then it
                    // takes the second.
                    size_t at = c.menu[0].first == c.value ? 1 : 0;
                    to = c.menu[at].first;
                    SelectComboItem(w->handle, static_cast<int>(at));
                } else {
                    continue;
                }
                changed.emplace_back(c.id, to);
                break;
            }
        }
    });
    user->PressButton(IDOK);
    OpenPages();
    ASSERT_FALSE(changed.empty());
    // Each change made before OK must be read back from the device.
    for (auto [id, value] : changed) EXPECT_EQ(DeviceValue(id), value) << std::hex << id;

    user->Do([&] {
        for (const std::u16string& tab : Tabs()) {
            ShowPage(tab);
            for (HWND p : UserModel::Get().Find(Frame())->children)
                if (Window* w = UserModel::Get().Find(p); w->kind == WindowKind::Dialog && w->visible())
                    ClickButton(GetDlgItem(p, ControlPage::kDefaultId));
        }
    });
    user->PressButton(IDOK);
    OpenPages();
    for (const v4l2emu::ControlEntry& c : controls) {
        std::u16string page, caption;
        bool isAuto;
        PlaceOf(c, &page, &caption, &isAuto);
        // Buttons and read-only controls hold no settable value, so they are skipped.
        if (c.type == V4L2_CTRL_TYPE_BUTTON || (c.flags & V4L2_CTRL_FLAG_READ_ONLY)) continue;
        SCOPED_TRACE(c.name);
        if (isAuto) {
            // Default turns the automatic modes of the named pages on.
            int32_t manual = c.id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
            EXPECT_NE(DeviceValue(c.id), manual);
        } else {
            // Every other control must be back at the description's default value.
            EXPECT_EQ(DeviceValue(c.id), c.defaultValue);
        }
    }
}

}  // namespace
}  // namespace tarnelo
