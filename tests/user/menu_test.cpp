// Menus of windows: the class menu, check and enable states, and what a user may choose.
#include "user/user_fixture.h"
#include "user/user_input.h"
#include "resource.h"

namespace tarnelo::testing {
namespace {

// Every test starts with its own window, made from a class that names the MENU_MAIN resource and
// is handled by the fixture's RecordingProc, so the menu comes from the class even though
// CreateWindowExW is given no menu.
class MenuTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszMenuName = MAKEINTRESOURCEW(MENU_MAIN);
        wc.lpszClassName = u"WithMenu";
        // If registration failed, CreateWindowExW would find no class and every test would run
        // against a null window, so registration is asserted first.
        ASSERT_NE(RegisterClassExW(&wc), 0);
        hwnd = CreateWindowExW(0, u"WithMenu", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               wc.hInstance, nullptr);
        menu = GetMenu(hwnd);
    }
    // Takes every queued message without waiting and keeps only the wParam of each WM_COMMAND.
    // Nothing is dispatched, so each call empties the queue and the next call sees only commands
    // posted after it.
    std::vector<WPARAM> PostedCommands() {
        std::vector<WPARAM> out;
        MSG msg;
        while (UserModel::Get().queue().Take([](const MSG&) { return true; }, &msg))
            if (msg.message == WM_COMMAND) out.push_back(msg.wParam);
        return out;
    }
    HWND hwnd = nullptr;
    HMENU menu = nullptr;
};

TEST_F(MenuTest, WindowGetsItsClassMenuWhichGoesWithIt) {
    ASSERT_NE(menu, nullptr);
    RECT client{};
    GetClientRect(hwnd, &client);
    // The expected height subtracts several rows from the 300-pixel window, and the message names
    // the menu bar as one of them, so a window without its class menu would come out taller.
    EXPECT_EQ(client.bottom, 300 - 8 - 23 - 20 - 8) << "the menu bar takes its row from the client area";
    DestroyWindow(hwnd);
    // After DestroyWindow the handle no longer names a menu, so the call fails with -1 (0xFFFFFFFF
    // as a DWORD) instead of returning a previous state.
    EXPECT_EQ(CheckMenuItem(menu, CMD_PREVIEW, MF_CHECKED), static_cast<DWORD>(-1)) << "destroyed with its window";
}

// Each call returns the state the item had before it, so each call checks the one before it:
// unchecked then checked, and enabled, disabled, grayed in turn.
TEST_F(MenuTest, StatesReturnThePreviousOneAndUnknownItemsFail) {
    EXPECT_EQ(CheckMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(menu, CMD_SNAP, MF_BYCOMMAND | MF_DISABLED), MF_ENABLED);
    // Disabled and grayed are distinct states: asking for grayed returns the disabled state the
    // item just had, not enabled.
    EXPECT_EQ(EnableMenuItem(menu, CMD_SNAP, MF_BYCOMMAND | MF_GRAYED), MF_DISABLED);
    EXPECT_EQ(EnableMenuItem(menu, CMD_SNAP, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    // An id that no item has makes both calls fail with -1 instead of returning a state.
    EXPECT_EQ(EnableMenuItem(menu, 4242, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(CheckMenuItem(menu, 4242, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    // By position, the top level: the Help drop-down.
    EXPECT_EQ(EnableMenuItem(menu, 2, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    // Positions count from 0, and 3 lies past the last top-level item, so the call fails.
    EXPECT_EQ(EnableMenuItem(menu, 3, MF_BYPOSITION | MF_GRAYED), -1);
}

TEST_F(MenuTest, OnlySelectableItemsOfAnEnabledWindowCanBeChosen) {
    struct Case {
        const char* name;
        UINT flags;
        bool chosen;
    } cases[] = {
        {"enabled", MF_ENABLED, true},
        {"disabled, drawn normally", MF_DISABLED, false},
        {"grayed", MF_GRAYED, false},
    };
    for (const Case& c : cases) {
        // Each case sets the enable state and then checks the item, so only the enable state can
        // decide whether the item is chosen.
        EnableMenuItem(menu, CMD_CAPTURE_VIDEO, MF_BYCOMMAND | c.flags);
        CheckMenuItem(menu, CMD_CAPTURE_VIDEO, MF_BYCOMMAND | MF_CHECKED);  // a check does not matter
        EXPECT_EQ(ChooseMenuCommand(hwnd, CMD_CAPTURE_VIDEO), c.chosen) << c.name;
        // A chosen item posts exactly one WM_COMMAND and a refused one posts none. PostedCommands
        // also empties the queue, so each case counts only its own command.
        EXPECT_EQ(PostedCommands().size(), c.chosen ? 1u : 0u) << c.name;
    }
    EXPECT_FALSE(ChooseMenuCommand(hwnd, 4242)) << "no such item";
    EnableWindow(hwnd, FALSE);
    EXPECT_FALSE(ChooseMenuCommand(hwnd, CMD_ABOUT)) << "a modal box is open over it";
    EnableWindow(hwnd, TRUE);
    EXPECT_TRUE(ChooseMenuCommand(hwnd, CMD_ABOUT));
    // The wParam equals CMD_ABOUT itself, because the high word is 0.
    EXPECT_EQ(PostedCommands(), std::vector<WPARAM>{CMD_ABOUT}) << "low word the id, high word 0 for a menu";
}

TEST_F(MenuTest, ScriptedUserClosesAnOpenBoxBeforeReachingTheMenuAndReportsRefusals) {
    // The hook consumes every WM_COMMAND. For Snap it opens a message box from inside the handler,
    // so the script's next choice comes while that box is still open.
    hook = [&](HWND h, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        if (msg != WM_COMMAND) return false;
        if (LOWORD(wParam) == CMD_SNAP) MessageBoxW(h, u"Snap failed.", u"Snap", MB_OK);
        return true;
    };
    // Disabled so that the third choice is refused and reported, not posted.
    EnableMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | MF_DISABLED);
    user->ChooseMenu(CMD_SNAP);
    user->ChooseMenu(CMD_ABOUT);  // the box from Snap is still open: the user closes it first
    user->ChooseMenu(CMD_PREVIEW);
    user->PressCloseBox();
    MSG msg;
    while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    std::vector<WPARAM> commands;
    for (const Received& r : received)
        if (r.msg == WM_COMMAND) commands.push_back(r.wParam);
    // Preview is missing because it was disabled, and About arrives only after the Snap box was
    // closed.
    EXPECT_EQ(commands, (std::vector<WPARAM>{CMD_SNAP, CMD_ABOUT}));
    ASSERT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_EQ(user->messageBoxes()[0].text, u"Snap failed.");
    ASSERT_EQ(user->problems().size(), 1u);
    EXPECT_NE(user->problems()[0].find("204"), std::string::npos) << user->problems()[0];
}

}  // namespace
}  // namespace tarnelo::testing
