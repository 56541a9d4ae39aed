// Modal dialogs from the resource templates and message boxes, driven by the scripted user.
#include "user/user_fixture.h"
#include "user/window_geometry.h"
#include "resource.h"

namespace tarnelo::testing {
namespace {

// A dialog procedure that records its commands and ends on the ids it is told to.
struct ProcRecord {
    // Every WM_COMMAND wParam, in the order received.
    std::vector<WPARAM> commands;
    // The ids whose command ends the dialog with that id as its result.
    std::vector<int> endOn = {IDOK, IDCANCEL};
    // Returned from WM_INITDIALOG. TRUE lets the dialog put the focus on the control it names;
    // FALSE leaves the focus where the procedure put it.
    INT_PTR initResult = TRUE;
    HWND dialog = nullptr;
    HWND initFocusArgument = nullptr;
    std::function<void(HWND)> onInit;
    std::function<void(HWND, WPARAM)> onCommand;
};
// Run passes 0 as the init parameter, so the procedure reaches the record through this pointer,
// which SetUp sets.
ProcRecord* g_record = nullptr;

INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    ProcRecord& r = *g_record;
    if (msg == WM_INITDIALOG) {
        r.dialog = dialog;
        r.initFocusArgument = reinterpret_cast<HWND>(wParam);
        if (r.onInit) r.onInit(dialog);
        return r.initResult;
    }
    if (msg == WM_COMMAND) {
        r.commands.push_back(wParam);
        if (r.onCommand) r.onCommand(dialog, wParam);
        // The whole wParam must equal the id, so only notifications with code 0 in the high word
        // end the dialog; an EN_CHANGE does not.
        for (int id : r.endOn)
            if (wParam == static_cast<WPARAM>(id)) EndDialog(dialog, id);
    }
    // FALSE leaves every other message to the dialog's default handling.
    return FALSE;
}

class DialogTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        g_record = &record;
        // The owner must exist before any dialog, for the dialog disables it while open.
        owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 656, 539);
    }
    // Returns what EndDialog was given, or -1 when there is no such template.
    INT_PTR Run(WORD dialog) {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog), owner, RecordingDialogProc, 0);
    }
    // Button clicks carry the BN_CLICKED code (0) in the high word, so a click is its id alone.
    std::vector<WPARAM> Clicks() const {
        // Keeps only commands whose high word is BN_CLICKED, dropping edit notifications such as
        // EN_CHANGE.
        std::vector<WPARAM> out;
        for (WPARAM w : record.commands)
            if (HIWORD(w) == BN_CLICKED) out.push_back(w);
        return out;
    }
    ProcRecord record;
    HWND owner = nullptr;
};

TEST_F(DialogTest, LayoutUsesTheTemplateFontsBaseUnitsAndOwnerIsDisabledMeanwhile) {
    bool ownerEnabledInside = true;
    RECT client{}, button{}, edit{};
    HWND focusAfterInit = nullptr;
    LONG_PTR initFocusId = 0;
    // Measured inside WM_INITDIALOG because the dialog is destroyed by the time Run returns.
    record.onInit = [&](HWND d) {
        initFocusId = GetWindowLongPtrW(record.initFocusArgument, GWLP_ID);
        ownerEnabledInside = IsWindowEnabled(owner) != FALSE;
        GetClientRect(d, &client);
        GetWindowRect(GetDlgItem(d, BTN_FRAME_RATE_OK), &button);
        GetWindowRect(GetDlgItem(d, EDIT_FRAME_RATE), &edit);
        POINT o = ClientScreenOrigin(*UserModel::Get().Find(d));
        // Turns the screen rectangles into offsets from the dialog's client origin.
        for (RECT* r : {&button, &edit}) *r = RECT{r->left - o.x, r->top - o.y, r->right - o.x, r->bottom - o.y};
    };
    // This step runs only once the dialog is up, after WM_INITDIALOG.
    user->Do([&] { focusAfterInit = GetFocus(); });
    user->PressEscape();
    EXPECT_EQ(Run(DLG_FRAME_RATE), IDCANCEL);

    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner)) << "enabled again afterwards";
    // 8-point font: 6 x 13 pixels per 4 x 8 dialog units.
    EXPECT_EQ(client.right, 173);  // 115 units
    EXPECT_EQ(client.bottom, 88);  // 54 units
    // 58 × 6 / 4 = 87, and 33 × 13 / 8 = 53.625 rounds to 54.
    EXPECT_EQ(button.left, 87);    // 58
    EXPECT_EQ(button.top, 54);     // 33
    EXPECT_EQ(button.right - button.left, 75);
    EXPECT_EQ(button.bottom - button.top, 23);
    // 59 × 6 / 4 = 88.5 rounds to 89, and 16 × 13 / 8 = 26 exactly.
    EXPECT_EQ(edit.left, 89);  // 59
    EXPECT_EQ(edit.top, 26);   // 16
    EXPECT_EQ(initFocusId, BTN_FRAME_RATE_OK) << "WM_INITDIALOG names the first tab stop";
    EXPECT_EQ(focusAfterInit, record.initFocusArgument) << "and the focus starts there";
    ASSERT_EQ(user->dialogs().size(), 1u);
    // A template given by number is recorded as "#" followed by that number.
    EXPECT_EQ(user->dialogs()[0].templateName, u"#129");
    EXPECT_EQ(user->dialogs()[0].caption, u"FPS Setting");
    EXPECT_EQ(user->dialogs()[0].owner, owner);
    EXPECT_EQ(user->dialogs()[0].result, IDCANCEL);
    // Ending the dialog also destroyed its window.
    EXPECT_FALSE(IsWindow(record.dialog));
}

TEST_F(DialogTest, EnterMeansOkOnlyWithADefaultButtonAndEscAndTheCloseBoxMeanCancel) {
    struct Case {
        const char* name;
        WORD dialog;
        std::function<void(ScriptedUser&)> keys;
        std::vector<WPARAM> clicks;
    } cases[] = {
        {"Enter without a default button does nothing",
         DLG_FRAME_RATE,
         [](ScriptedUser& u) {
             u.PressEnter();
             u.PressEscape();
         },
         {IDCANCEL}},
        {"Enter with a default button", DLG_VIDEO_PATH, [](ScriptedUser& u) { u.PressEnter(); }, {IDOK}},
        {"Esc", DLG_SNAP_PATH, [](ScriptedUser& u) { u.PressEscape(); }, {IDCANCEL}},
        {"close box", DLG_ABOUT, [](ScriptedUser& u) { u.PressCloseBox(); }, {IDCANCEL}},
        {"Space on the focused button",
         DLG_FRAME_RATE,
         [](ScriptedUser& u) {
             u.PressKey(VK_SPACE);
             u.PressEscape();
         },
         {BTN_FRAME_RATE_OK, IDCANCEL}},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that earlier commands and endings do not carry over.
        record = ProcRecord{};
        c.keys(*user);
        // The result is not checked here; only the clicks the keys produced are compared.
        Run(c.dialog);
        EXPECT_EQ(Clicks(), c.clicks) << c.name;
        EXPECT_TRUE(user->problems().empty()) << c.name;
    }
}

TEST_F(DialogTest, TabFollowsTheTemplateOrderAndTypingReachesTheEdit) {
    std::u16string read;
    std::vector<int> focusIds;
    auto noteFocus = [&] { focusIds.push_back(static_cast<int>(GetWindowLongPtrW(GetFocus(), GWLP_ID))); };
    // OK is left to onCommand, which reads the edit and ends the dialog with 1.
    record.endOn = {IDCANCEL};
    record.onCommand = [&](HWND d, WPARAM w) {
        if (w != BTN_FRAME_RATE_OK) return;
        WCHAR buffer[32];
        GetDlgItemTextW(d, EDIT_FRAME_RATE, buffer, 32);
        read = buffer;
        EndDialog(d, 1);
    };
    user->Do(noteFocus);
    user->PressKey(VK_TAB);
    user->Do(noteFocus);
    // "7.5x" followed by Backspace leaves "7.5".
    for (char16_t c : std::u16string(u"7.5x")) user->TypeChar(c);
    user->TypeChar(VK_BACK);
    user->PressKey(VK_TAB);
    user->Do(noteFocus);
    user->PressKey(VK_TAB);
    user->Do(noteFocus);
    user->PressButton(BTN_FRAME_RATE_OK);
    EXPECT_EQ(Run(DLG_FRAME_RATE), 1);
    // The static label is not a tab stop, so Tab goes round the button and the edit.
    EXPECT_EQ(focusIds, (std::vector<int>{BTN_FRAME_RATE_OK, EDIT_FRAME_RATE, BTN_FRAME_RATE_OK, EDIT_FRAME_RATE}));
    EXPECT_EQ(read, u"7.5");
}

TEST_F(DialogTest, TabSelectsAnEditsTextSoTypingReplacesIt) {
    // What a user of the frame-rate dialog does: the edit shows the current rate; Tab, type, Tab, Space.
    std::vector<std::u16string> reads;
    // The edit starts with "30", as the frame-rate dialog shows the current rate.
    record.onInit = [](HWND d) { SetDlgItemTextW(d, EDIT_FRAME_RATE, u"30"); };
    record.endOn = {IDCANCEL};
    record.onCommand = [&](HWND d, WPARAM w) {
        if (w != BTN_FRAME_RATE_OK) return;
        WCHAR buffer[32];
        GetDlgItemTextW(d, EDIT_FRAME_RATE, buffer, 32);
        reads.push_back(buffer);
        // The first OK only records "15"; the second ends the dialog.
        if (reads.size() == 2) EndDialog(d, 1);
    };
    user->PressKey(VK_TAB);
    user->TypeChar(u'1');
    user->TypeChar(u'5');
    user->PressKey(VK_TAB);
    user->PressKey(VK_SPACE);
    // Shift+Tab back to the edit selects it again: Backspace then clears it all.
    user->PressKey(VK_TAB, true);
    user->TypeChar(VK_BACK);
    user->TypeChar(u'9');
    user->PressKey(VK_TAB, true);
    user->PressKey(VK_SPACE);
    EXPECT_EQ(Run(DLG_FRAME_RATE), 1);
    EXPECT_EQ(reads, (std::vector<std::u16string>{u"15", u"9"}));
    EXPECT_TRUE(user->problems().empty());
}

// The edit's caret: where typing goes, what Backspace and Delete take, after Tab has selected "30".
TEST_F(DialogTest, EditKeysMoveTheCaretAndEditAroundIt) {
    struct Key {
        bool isChar;
        WPARAM value;
    };
    const Key home{false, VK_HOME}, end{false, VK_END}, left{false, VK_LEFT}, right{false, VK_RIGHT},
        del{false, VK_DELETE}, back{true, VK_BACK};
    auto ch = [](char16_t c) { return Key{true, c}; };
    // Each row starts from "30", selected by Tab. For example, End then Left puts the caret
    // between 3 and 0, so typing 5 gives "350".
    const struct Row {
        const char* name;
        std::vector<Key> keys;
        std::u16string text;
    } rows[] = {
        {"typing replaces the selection", {ch(u'7')}, u"7"},
        {"Home, then typing inserts at the start", {home, ch(u'1')}, u"130"},
        {"Left from the end goes back one", {end, left, ch(u'5')}, u"350"},
        {"Left from the selection goes to the start", {left, ch(u'-')}, u"-30"},
        {"Right from the selection goes to the end", {right, ch(u'1')}, u"301"},
        {"Delete takes the character after the caret", {home, del}, u"0"},
        {"Delete at the end takes nothing", {end, del}, u"30"},
        {"Delete takes the selection", {del, ch(u'9')}, u"9"},
        {"Backspace at the start takes nothing", {home, back}, u"30"},
        {"Backspace takes the character before the caret", {end, left, back}, u"0"},
        {"the caret stays after what is typed", {home, ch(u'a'), ch(u'b'), right, ch(u'c')}, u"ab3c0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::u16string read;
        // Only the commands are cleared; the handlers are assigned again below, capturing this
        // row's `read`.
        record.commands.clear();
        record.onInit = [](HWND d) { SetDlgItemTextW(d, EDIT_FRAME_RATE, u"30"); };
        record.endOn = {IDCANCEL};
        record.onCommand = [&](HWND d, WPARAM w) {
            if (w != BTN_FRAME_RATE_OK) return;
            WCHAR buffer[32];
            GetDlgItemTextW(d, EDIT_FRAME_RATE, buffer, 32);
            read = buffer;
            EndDialog(d, 1);
        };
        user->PressKey(VK_TAB);
        // Characters go through TypeChar, other keys through PressKey.
        for (const Key& k : row.keys) {
            if (k.isChar)
                user->TypeChar(static_cast<char16_t>(k.value));
            else
                user->PressKey(static_cast<UINT>(k.value));
        }
        user->PressKey(VK_TAB);
        user->PressKey(VK_SPACE);
        EXPECT_EQ(Run(DLG_FRAME_RATE), 1);
        EXPECT_EQ(read, row.text);
    }
    EXPECT_TRUE(user->problems().empty());
}

TEST_F(DialogTest, InitReturningFalseLeavesTheFocusWhereTheProcedurePutIt) {
    // With FALSE the dialog keeps the focus the procedure set, here on the path edit.
    record.initResult = FALSE;
    record.onInit = [](HWND d) { SetFocus(GetDlgItem(d, EDIT_VIDEO_PATH)); };
    LONG_PTR focusId = 0;
    user->Do([&] { focusId = GetWindowLongPtrW(GetFocus(), GWLP_ID); });
    user->PressEscape();
    Run(DLG_VIDEO_PATH);
    EXPECT_EQ(focusId, EDIT_VIDEO_PATH);

    // Where the procedure put it nowhere, the dialog gives it to its first tab stop, so Tab goes on from there.
    record.onInit = nullptr;
    std::vector<LONG_PTR> focusIds;
    auto noteFocus = [&] { focusIds.push_back(GetWindowLongPtrW(GetFocus(), GWLP_ID)); };
    user->Do(noteFocus);
    user->PressKey(VK_TAB);
    user->Do(noteFocus);
    user->PressEscape();
    Run(DLG_VIDEO_PATH);
    // Without a focus from the procedure, the first tab stop (IDOK) gets it, and Tab moves on to
    // the edit.
    EXPECT_EQ(focusIds, (std::vector<LONG_PTR>{IDOK, EDIT_VIDEO_PATH}));
}

TEST_F(DialogTest, EndingInsideInitNeverShowsTheDialogAndAMessageBoxThereIsOwnedByIt) {
    // A box shown during init is owned by the dialog, and ending there means the dialog is never
    // shown.
    record.onInit = [](HWND d) {
        MessageBoxW(d, u"Cannot Get FPS value.", u"Acquire Value Failed", MB_OK);
        EndDialog(d, 0);
    };
    EXPECT_EQ(Run(DLG_FRAME_RATE), 0);
    EXPECT_TRUE(user->dialogs().empty()) << "never shown";
    ASSERT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_EQ(user->messageBoxes()[0].owner, record.dialog);
    EXPECT_EQ(user->messageBoxes()[0].caption, u"Acquire Value Failed");
    EXPECT_EQ(user->messageBoxes()[0].text, u"Cannot Get FPS value.");
    // The owner is enabled again even though the dialog never appeared.
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, TypedTextAndOkReachTheProcedure) {
    std::u16string read;
    record.onCommand = [&](HWND d, WPARAM w) {
        if (w != IDOK) return;
        WCHAR buffer[260];
        GetDlgItemTextW(d, EDIT_SNAP_PATH, buffer, 260);
        read = buffer;
    };
    record.onInit = [](HWND d) { SetDlgItemTextW(d, EDIT_SNAP_PATH, u"/old/Snap%d.BMP"); };
    user->TypeText(EDIT_SNAP_PATH, u"/tmp/Shot%d.bmp");
    user->PressButton(IDOK);
    EXPECT_EQ(Run(DLG_SNAP_PATH), IDOK);
    EXPECT_EQ(read, u"/tmp/Shot%d.bmp");
    // Typing into the edit also sent EN_CHANGE, with the edit's id in the low word.
    EXPECT_NE(std::find(record.commands.begin(), record.commands.end(), MAKEWPARAM(EDIT_SNAP_PATH, EN_CHANGE)),
              record.commands.end());
}

TEST_F(DialogTest, QuitDuringADialogEndsItAndReachesTheOuterLoop) {
    // Quitting during the dialog ends it with 0 and reposts WM_QUIT, so the outer GetMessage
    // returns FALSE with the exit code 3.
    user->Do([] { PostQuitMessage(3); });
    EXPECT_EQ(Run(DLG_ABOUT), 0);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(DialogTest, MissingTemplateFails) {
    // 999 names no template, so -1 comes back and the owner is never disabled.
    EXPECT_EQ(Run(999), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, MessageBoxIsModalToItsOwnerAndRecorded) {
    bool ownerEnabled = true;
    user->Do([&] { ownerEnabled = IsWindowEnabled(owner) != FALSE; });
    user->AnswerMessageBox();
    EXPECT_EQ(MessageBoxW(owner, u"Start capture failed.\nPress OK to exit program.", u"Start Capture Failed!", MB_OK),
              IDOK);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    ASSERT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_EQ(user->messageBoxes()[0].owner, owner);
    EXPECT_EQ(user->messageBoxes()[0].caption, u"Start Capture Failed!");
    EXPECT_EQ(user->messageBoxes()[0].text, u"Start capture failed.\nPress OK to exit program.");
    EXPECT_TRUE(user->problems().empty());
}

TEST_F(DialogTest, AcceleratorsActOnlyThroughTheMainLoopNotWhileABoxIsOpen) {
    // A small program: command 1 shows a box; the loop is the usual one with the accelerators.
    int abouts = 0;
    // Command 1 opens a box, and CMD_ABOUT is counted; any other WM_COMMAND is also taken by the
    // hook.
    hook = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        if (msg != WM_COMMAND) return false;
        if (LOWORD(wParam) == 1) MessageBoxW(hwnd, u"text", u"caption", MB_OK);
        if (LOWORD(wParam) == CMD_ABOUT) ++abouts;
        return true;
    };
    HACCEL accel = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ACCEL_MAIN));
    // Posted, so the box opens only once the loop below runs.
    user->Do([&] { PostMessageW(owner, WM_COMMAND, 1, 0); });
    // Inside the box's own loop no accelerator table applies, so neither key reaches the owner.
    user->TypeChar(u'?', true);  // while the box is open: goes to the box and is swallowed
    user->TypeChar(u'/', true);
    user->AnswerMessageBox();
    // Only this press reaches TranslateAcceleratorW, giving the single About.
    user->TypeChar(u'?', true);  // back in the main loop
    user->PressCloseBox();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!TranslateAcceleratorW(msg.hwnd, accel, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The close box destroys the owner; the loop then quits, as a main window's destruction
        // would.
        if (!IsWindow(owner)) PostQuitMessage(0);
    }
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_TRUE(user->problems().empty());
}

}  // namespace
}  // namespace tarnelo::testing
