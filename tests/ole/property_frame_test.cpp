// The modal property frame through the headless presenter: tabs, Apply, OK, Cancel, and what it releases.
#include <functional>
#include <string>

#include "com/class_registry.h"
#include "ole/ole_fixture.h"
#include "ole/property_frame.h"
#include "ole/property_page.h"
#include "ole/template_controls.h"
#include "testing/live_objects.h"
#include "user/user_model.h"
#include "user/window_geometry.h"

namespace tarnelo::testing {
namespace {

// CLSID_FirstPage and CLSID_SecondPage are registered by the fixture's ScopedComClass members;
// CLSID_Missing is not registered here, so the frame cannot create a page for it.
constexpr GUID CLSID_FirstPage = {0x7e570e01, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID CLSID_SecondPage = {0x7e570e02, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID CLSID_Missing = {0x7e570e03, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
// Both TextPage instances give their edit this same id, so TypeText into kValueEdit reaches the
// edit of whichever page is showing.
constexpr int kValueEdit = 300;

// What the pages edit: one number, with a switch that makes it refuse new values.
class Setting final : public ComObject<IPersist> {
public:
    // GUID_NULL is enough because only the IPersist interface matters here:
    // TextPage::AttachObjects asks for it to recognise a Setting.
    STDMETHOD(GetClassID)(CLSID* clsid) override {
        *clsid = GUID_NULL;
        return S_OK;
    }
    // The value starts as "initial", so tests can tell whether a commit stored the typed text.
    // While refuse is set, every Commit fails. applied counts successful Commits across all pages.
    std::u16string value = u"initial";
    bool refuse = false;
    int applied = 0;
};

// A page with one edit for the setting's value; a change makes it dirty.
class TextPage final : public PropertyPage {
public:
    explicit TextPage(std::u16string title) : PropertyPage(std::move(title)) {}
    HWND hwnd() const { return window(); }

protected:
    // Only objects[0] is used. An object without IPersist fails here with E_NOINTERFACE, and the
    // last test expects OleCreatePropertyFrame to return that code when no page can attach.
    HRESULT AttachObjects(std::span<IUnknown* const> objects) override {
        ComPtr<IPersist> persist = ComPtr<IUnknown>(objects[0]).as<IPersist>();
        if (!persist) return E_NOINTERFACE;
        setting_ = ComPtr<Setting>(static_cast<Setting*>(persist.get()));
        return S_OK;
    }
    // Dropping the reference on detach is what lets RefCount on the setting fall back to 1 once
    // the frame has closed.
    void DetachObjects() override { setting_ = nullptr; }
    // A child dialog 120 by 40 dialog units with one bordered edit, which can take focus by Tab,
    // at 7,7 sized 100 by 14.
    DialogTemplate Layout() const override {
        DialogTemplate t = ShellFontTemplate(WS_CHILD, 120, 40);
        AddControl(t, kEditClass, kValueEdit, WS_BORDER | WS_TABSTOP, 7, 7, 100, 14);
        return t;
    }
    // The edit shows the current value when the page is filled, which is why the keyboard test
    // types over a selected "initial".
    void Fill() override { SetDlgItemTextW(window(), kValueEdit, setting_->value.c_str()); }
    // Only EN_CHANGE from the edit marks the page dirty, and that is what enables Apply: ReadApply
    // records false before typing and true after.
    void OnCommand(int id, int code) override {
        if (id == kValueEdit && code == EN_CHANGE) SetDirty(true);
    }
    // A refusal returns before the edit is read, so neither value nor applied changes. Otherwise
    // up to 63 characters plus the terminator are stored and one apply is counted.
    HRESULT Commit() override {
        if (setting_->refuse) return E_INVALIDARG;
        WCHAR text[64];
        GetDlgItemTextW(window(), kValueEdit, text, 64);
        setting_->value = text;
        ++setting_->applied;
        return S_OK;
    }

private:
    ComPtr<Setting> setting_;
};

class PropertyFrameTest : public OleTest {
protected:
    // The setting is the single object, placed at 30,30 dialog units. The user steps scripted
    // before the call run while the modal frame blocks, so every test queues its steps first and
    // checks results after Open returns.
    HRESULT Open(std::initializer_list<CLSID> pages, LPCOLESTR caption = nullptr) {
        std::vector<CLSID> list(pages);
        IUnknown* object = static_cast<IPersist*>(setting.get());
        return OleCreatePropertyFrame(owner, 30, 30, caption, 1, &object, static_cast<ULONG>(list.size()), list.data(),
                                      0, 0, nullptr);
    }
    // Enabled state of Apply, read while the frame is open.
    void ReadApply(std::vector<bool>* states) {
        // Queued like any other user step, so each call records Apply's state at that point in the
        // script.
        user->Do([this, states] { states->push_back(IsWindowEnabled(GetDlgItem(Frame(), kPropertyFrameApplyId))); });
    }

    // Each fixture gets a fresh setting holding "initial" with applied at 0.
    ComPtr<Setting> setting = MakeComObject<Setting>();
    // Every request makes a new TextPage, whose title becomes its tab's text.
    ScopedComClass first{CLSID_FirstPage, [](REFIID riid, void** ppv) {
                             return MakeComObject<TextPage>(u"First")->QueryInterface(riid, ppv);
                         }};
    ScopedComClass second{CLSID_SecondPage, [](REFIID riid, void** ppv) {
                              return MakeComObject<TextPage>(u"Second")->QueryInterface(riid, ppv);
                          }};
};

// The page window of the frame that is showing, and all of them.
std::vector<HWND> PageWindows(HWND frame) {
    std::vector<HWND> out;
    UserModel& model = UserModel::Get();
    // Only direct children of kind Dialog count as pages, in child order, so pages[0] is the first
    // tab's page. Pages are made lazily, so the count shows how many exist.
    for (HWND c : model.Find(frame)->children)
        if (model.Find(c)->kind == WindowKind::Dialog) out.push_back(c);
    return out;
}

TEST_F(PropertyFrameTest, IsAModalFrameAtItsPlaceWithOneTabPerPage) {
    bool ownerEnabled = true;
    std::u16string caption, firstTab, secondTab;
    POINT frameAt{}, ownerClient{};
    std::vector<size_t> pagesMade;
    std::vector<bool> secondVisible;
    // This block runs while the frame is open and before any tab is pressed.
    user->Do([&] {
        HWND f = Frame();
        ownerEnabled = IsWindowEnabled(owner);
        caption = UserModel::Get().Find(f)->text;
        firstTab = UserModel::Get().Find(GetDlgItem(f, PropertyFrameTabId(0)))->text;
        secondTab = UserModel::Get().Find(GetDlgItem(f, PropertyFrameTabId(1)))->text;
        frameAt = WindowScreenOrigin(*UserModel::Get().Find(f));
        ownerClient = ClientScreenOrigin(*UserModel::Get().Find(owner));
        pagesMade.push_back(PageWindows(f).size());  // the second page waits until it is chosen
    });
    // Choosing the second tab creates its page and hides the first. secondVisible then holds
    // first-then-second visibility: false,true here, and true,false after going back.
    user->PressButton(PropertyFrameTabId(1));
    user->Do([&] {
        auto pages = PageWindows(Frame());
        pagesMade.push_back(pages.size());
        secondVisible = {IsWindowVisible(pages[0]) != FALSE, IsWindowVisible(pages[1]) != FALSE};
    });
    user->PressButton(PropertyFrameTabId(0));
    user->Do([&] {
        auto pages = PageWindows(Frame());
        secondVisible.push_back(IsWindowVisible(pages[0]) != FALSE);
        secondVisible.push_back(IsWindowVisible(pages[1]) != FALSE);
    });
    user->PressButton(IDCANCEL);

    // Open returns S_OK even though the frame was closed with Cancel.
    EXPECT_EQ(Open({CLSID_FirstPage, CLSID_SecondPage}), S_OK);
    // The owner is disabled while the frame is modal and enabled again after it closes.
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // A null caption gives just "Properties".
    EXPECT_EQ(caption, u"Properties");
    EXPECT_EQ(firstTab, u"First");
    EXPECT_EQ(secondTab, u"Second");
    // 30 dialog units from the owner's client area in the 8-point font: 45 and 49 pixels.
    EXPECT_EQ(frameAt.x - ownerClient.x, 45);
    EXPECT_EQ(frameAt.y - ownerClient.y, 49);
    EXPECT_EQ(pagesMade, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(secondVisible, (std::vector<bool>{false, true, true, false}));
    ASSERT_EQ(user->dialogs().size(), 1u);
    EXPECT_EQ(user->dialogs()[0].owner, owner);
    EXPECT_TRUE(user->modals().empty());
}

TEST_F(PropertyFrameTest, ApplyOkAndCancelAsUsersExpect) {
    const struct {
        const char* name;
        std::function<void(ScriptedUser&)> close;
        std::u16string value;  // the setting's value after the frame closed
        int applied;
    } cases[] = {
        {"OK applies", [](ScriptedUser& u) { u.PressButton(IDOK); }, u"typed", 1},
        {"Enter is OK", [](ScriptedUser& u) { u.PressEnter(); }, u"typed", 1},
        {"Cancel does not", [](ScriptedUser& u) { u.PressButton(IDCANCEL); }, u"initial", 0},
        {"Esc is Cancel", [](ScriptedUser& u) { u.PressEscape(); }, u"initial", 0},
        {"the close box is Cancel", [](ScriptedUser& u) { u.PressCloseBox(); }, u"initial", 0},
    };
    // Each case opens its own frame, with a new setting so that no earlier case's commit carries
    // over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting = MakeComObject<Setting>();
        std::vector<bool> apply;
        ReadApply(&apply);
        user->TypeText(kValueEdit, u"typed");
        ReadApply(&apply);
        c.close(*user);
        EXPECT_EQ(Open({CLSID_FirstPage}), S_OK);
        EXPECT_EQ(apply, (std::vector<bool>{false, true}));
        EXPECT_EQ(setting->value, c.value);
        EXPECT_EQ(setting->applied, c.applied);
        EXPECT_TRUE(user->modals().empty());
    }
}

// Focus starts on the tab. Going backward wraps to the edit, the last in order. After typing,
// backward reaches Apply, which is now enabled. Two forward Tabs pass the edit and wrap to the
// tab, and Enter then acts as OK.
TEST_F(PropertyFrameTest, TheKeyboardAloneReachesThePageAndCommitsIt) {
    // Tab order: the tab, OK, Cancel, Apply once enabled, then the page's edit; both ways, wrapping.
    std::vector<int> focusIds;
    auto noteFocus = [&] { focusIds.push_back(static_cast<int>(GetWindowLongPtrW(GetFocus(), GWLP_ID))); };
    user->Do(noteFocus);
    user->PressKey(VK_TAB, true);
    user->Do(noteFocus);
    for (char16_t c : std::u16string(u"typed")) user->TypeChar(c);  // over the selected "initial"
    user->PressKey(VK_TAB, true);
    user->Do(noteFocus);
    user->PressKey(VK_TAB);
    user->PressKey(VK_TAB);
    user->Do(noteFocus);
    user->PressEnter();
    EXPECT_EQ(Open({CLSID_FirstPage}), S_OK);
    EXPECT_EQ(focusIds,
              (std::vector<int>{PropertyFrameTabId(0), kValueEdit, kPropertyFrameApplyId, PropertyFrameTabId(0)}));
    EXPECT_EQ(setting->value, u"typed");
    EXPECT_EQ(setting->applied, 1);
    EXPECT_TRUE(user->problems().empty());
}

// Apply commits "first" (applied 1), disables Apply again and leaves the frame open. The later
// Cancel does not undo that commit, and "second" is never stored.
TEST_F(PropertyFrameTest, ApplyKeepsTheFrameOpenAndCancelThenKeepsWhatWasApplied) {
    std::vector<bool> apply;
    user->TypeText(kValueEdit, u"first");
    user->PressButton(kPropertyFrameApplyId);
    ReadApply(&apply);
    user->Do([&] { apply.push_back(Frame() != nullptr); });
    user->TypeText(kValueEdit, u"second");
    ReadApply(&apply);
    user->PressButton(IDCANCEL);
    EXPECT_EQ(Open({CLSID_FirstPage}), S_OK);
    EXPECT_EQ(apply, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(setting->value, u"first");
    EXPECT_EQ(setting->applied, 1);
}

// Both pages edit the same refusing setting, so the first OK commits nothing and the frame stays
// open. Once refuse is cleared, the second OK commits both pages: applied 2, and "two" wins
// because the second page commits last.
TEST_F(PropertyFrameTest, ChangesOnEveryPageAreAppliedAndARefusalKeepsTheFrameOpen) {
    setting->refuse = true;
    std::vector<bool> open;
    user->TypeText(kValueEdit, u"one");
    user->PressButton(PropertyFrameTabId(1));
    user->TypeText(kValueEdit, u"two");  // the second page's edit: the first page is hidden
    user->PressButton(IDOK);
    user->Do([&] {
        open.push_back(Frame() != nullptr);
        // The refusing page is shown again, with its change still there.
        auto pages = PageWindows(Frame());
        open.push_back(IsWindowVisible(pages[0]) != FALSE);
        setting->refuse = false;
    });
    user->PressButton(IDOK);
    EXPECT_EQ(Open({CLSID_FirstPage, CLSID_SecondPage}), S_OK);
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    EXPECT_EQ(setting->applied, 2);
    EXPECT_EQ(setting->value, u"two");  // pages apply in tab order
}

// The first frame, captioned "Camera", lists the unregistered class but still opens with its two
// pages. After both frames close, the live counts match the start and the fixture holds the only
// reference to the setting.
TEST_F(PropertyFrameTest, ReleasesEveryPageAndBlockWhenClosed) {
    const LiveCounts before = CountLive();
    user->TypeText(kValueEdit, u"x");
    user->PressButton(PropertyFrameTabId(1));
    user->PressButton(IDOK);
    ASSERT_EQ(Open({CLSID_FirstPage, CLSID_SecondPage, CLSID_Missing}, u"Camera"), S_OK);
    user->PressEscape();
    ASSERT_EQ(Open({CLSID_SecondPage}), S_OK);
    EXPECT_EQ(CountLive(), before);
    EXPECT_EQ(RefCount(static_cast<IPersist*>(setting.get())), 1u);
    EXPECT_EQ(user->dialogs().at(0).caption, u"Camera Properties");
}

// In every refused case no dialog is created. Zero objects or zero pages give E_INVALIDARG, a null
// object gives E_POINTER, and an unregistered only page gives REGDB_E_CLASSNOTREG.
TEST_F(PropertyFrameTest, RefusesWhatItCannotShowWithoutOpening) {
    IUnknown* object = static_cast<IPersist*>(setting.get());
    IUnknown* none = nullptr;
    const CLSID pages[] = {CLSID_FirstPage};
    const CLSID missing[] = {CLSID_Missing};
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 0, &object, 1, pages, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, &object, 0, pages, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, &none, 1, pages, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, &object, 1, missing, 0, 0, nullptr), REGDB_E_CLASSNOTREG);
    // A page that cannot edit the object is left out like a missing one.
    struct Plain final : ComObject<IUnknown> {};
    auto plain = MakeComObject<Plain>();
    IUnknown* unknownOnly = plain.get();
    // Plain has no IPersist, so the only page cannot attach and its E_NOINTERFACE becomes the
    // result.
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, nullptr, 1, &unknownOnly, 1, pages, 0, 0, nullptr), E_NOINTERFACE);
    EXPECT_TRUE(user->dialogs().empty());
}

}  // namespace
}  // namespace tarnelo::testing
