// The message queue, the loop functions and accelerators.
#include <future>
#include <thread>

#include "user/user_fixture.h"
#include "user/user_input.h"
#include "resource.h"

namespace tarnelo::testing {
namespace {

using MessageLoopTest = UserTest;

TEST_F(MessageLoopTest, PostedMessagesComeInOrderThenTheQuitThenPaint) {
    // Every test here that blocks in GetMessageW sets this idle mode first.
    user->SetWhenIdle(ScriptedUser::WhenIdle::Wait);
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    PostQuitMessage(7);
    PostMessageW(hwnd, WM_USER, 1, 0);
    PostMessageW(hwnd, WM_USER + 1, 2, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    // The quit was posted first but is returned only after both posted messages. GetMessageW
    // returns FALSE for it and carries the exit code 7 in wParam.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE) << "quit once the posted messages are gone";
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT)) << "the window was created visible and never painted";
    DispatchMessageW(&msg);
    // A handle that names no window makes PostMessageW fail rather than queue anything.
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0)) << "not a window";
}

TEST_F(MessageLoopTest, PostFromAnotherThreadWakesTheWaitingLoop) {
    user->SetWhenIdle(ScriptedUser::WhenIdle::Wait);
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    // Without this promise, the poster could post before the GUI thread waits, and the message
    // would already be queued, so the wake-up would go untested.
    std::promise<void> waiting;
    // The other thread posts once the GUI thread has nothing left to do but wait.
    user->Do([&] { waiting.set_value(); });
    std::thread poster([&] {
        waiting.get_future().wait();
        PostMessageW(hwnd, WM_USER + 5, 55, 0);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    // Joined before the checks because the thread captures msg, hwnd and the promise by reference.
    poster.join();
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(msg.wParam, 55u);
}

TEST_F(MessageLoopTest, SendFromAnotherThreadRunsOnTheGuiThreadAndTheSenderWaitsForTheResult) {
    user->SetWhenIdle(ScriptedUser::WhenIdle::Wait);
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    std::thread::id ranOn;
    // The hook runs inside GetMessageW on the test's own thread. Its result, 40 + 2 = 42, becomes
    // the return value of the sender's SendMessageW. The quit it posts is what ends the loop
    // below; without it, GetMessageW would wait forever.
    hook = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        if (msg != WM_USER + 7) return false;
        ranOn = std::this_thread::get_id();
        *result = static_cast<LRESULT>(wParam) + lParam;
        PostQuitMessage(3);
        return true;
    };
    LRESULT got = 0;
    std::thread sender([&] { got = SendMessageW(hwnd, WM_USER + 7, 40, 2); });
    MSG msg;
    // The sent message is delivered inside GetMessageW, never returned by it.
    while (GetMessageW(&msg, nullptr, 0, 0)) EXPECT_NE(msg.message, static_cast<UINT>(WM_USER + 7));
    sender.join();
    EXPECT_EQ(got, 42);
    // This thread is the one running the loop, so a match shows the sent message was handled on
    // the GUI thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// All keys are posted to top, but each goes to whichever window has the focus when GetMessageW
// takes it, not when it was posted.
TEST_F(MessageLoopTest, KeysGoToTheWindowThatHasTheFocusWhenTheyAreTaken) {
    user->SetWhenIdle(ScriptedUser::WhenIdle::Wait);
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND first = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    HWND second = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 0, 10, 10, top);
    SetFocus(first);
    // Typed into the window while the first child has the focus; the first key moves it to the second.
    hook = [&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
        // Focus moves only while the Tab is dispatched. The 'x' and 'y' posted before that still
        // go to second, whatever the focus was when they were posted.
        if (msg == WM_KEYDOWN && wParam == VK_TAB) SetFocus(second);
        return false;
    };
    ASSERT_TRUE(PostKey(top, VK_TAB));
    ASSERT_TRUE(PostChar(top, u'x', false));
    // These focus changes between posts are undone before any key is taken, so they must not
    // affect where the keys go.
    SetFocus(nullptr);
    ASSERT_TRUE(PostChar(top, u'y', false));
    SetFocus(first);
    MSG msg;
    std::vector<std::pair<HWND, WPARAM>> got;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        got.emplace_back(msg.hwnd, msg.wParam);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(got, (std::vector<std::pair<HWND, WPARAM>>{{first, VK_TAB}, {second, u'x'}, {second, u'y'}}));
    // With no focus at all, a key goes to the window it was typed into.
    SetFocus(nullptr);
    ASSERT_TRUE(PostChar(top, u'z', false));
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, top);
}

TEST_F(MessageLoopTest, ShiftIsDownForTheKeyItWasHeldWithEvenWhenThatKeyDestroysTheWindow) {
    user->SetWhenIdle(ScriptedUser::WhenIdle::Wait);
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    ASSERT_TRUE(PostKey(hwnd, VK_TAB, true));
    ASSERT_TRUE(PostKey(hwnd, VK_TAB));
    std::vector<bool> shiftAtTab;
    MSG msg;
    // Four messages are taken. Only the Tab key-downs among them are looked at, and the Shift
    // state is read at each one.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
            // GetKeyState gives the state as of the last message taken, so the first Tab, posted
            // with Shift held, sees it down (a negative value).
            shiftAtTab.push_back(GetKeyState(VK_SHIFT) < 0);
            // The first Tab closes the window; Shift's release, already queued, still counts.
            if (IsWindow(hwnd)) DestroyWindow(hwnd);
        }
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(shiftAtTab, (std::vector<bool>{true, false}));
    // Once the queue is drained, Shift reads as up: its release was applied even though the window
    // it was typed into had been destroyed.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

// Only a WM_SYSCHAR carrying '?' or '/' matches the table. The same character without Alt, another
// character, or a key-down carrying the code of '/' is left untranslated and sends nothing.
TEST_F(MessageLoopTest, AcceleratorsTranslateAltWithTheirCharactersOnly) {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    HACCEL accel = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ACCEL_MAIN));
    ASSERT_NE(accel, nullptr);
    struct Case {
        const char* name;
        UINT message;
        WPARAM key;
        bool translated;
    } cases[] = {
        {"Alt+?", WM_SYSCHAR, u'?', true},
        {"Alt+/", WM_SYSCHAR, u'/', true},
        {"? without Alt", WM_CHAR, u'?', false},
        {"Alt+a", WM_SYSCHAR, u'a', false},
        {"key code of / as a key", WM_SYSKEYDOWN, u'/', false},
    };
    for (const Case& c : cases) {
        // Cleared before each case so the size check counts only what this translation sent.
        received.clear();
        // The message is built by hand and never queued, so whatever the translation sends reaches
        // the window procedure directly.
        MSG msg{hwnd, c.message, c.key, 1, 0, {}};
        EXPECT_EQ(TranslateAcceleratorW(hwnd, accel, &msg), c.translated ? 1 : 0) << c.name;
        auto commands = MessagesFor(hwnd);
        if (c.translated) {
            ASSERT_EQ(received.size(), 1u) << c.name;
            EXPECT_EQ(received[0].msg, static_cast<UINT>(WM_COMMAND));
            // A high word of 1 marks a command that came from an accelerator, where a menu gives
            // 0.
            EXPECT_EQ(received[0].wParam, static_cast<WPARAM>(MAKEWPARAM(CMD_ABOUT, 1))) << "from an accelerator";
        } else {
            EXPECT_TRUE(received.empty()) << c.name;
        }
    }
}

TEST(WsprintfTest, FormatsTheConversionsTheProgramUses) {
    struct Case {
        const char* name;
        std::u16string expected;
        // Each case formats into a caller's buffer, and the returned count must equal the length
        // of the expected text, which excludes the terminator.
        std::function<int(LPWSTR)> format;
    } cases[] = {
        {"%d", u"FPS Value Has Modified to 7 Due to Camera Limitation.",
         [](LPWSTR b) { return wsprintfW(b, u"FPS Value Has Modified to %d Due to Camera Limitation.", 7); }},
        {"negative", u"-42|", [](LPWSTR b) { return wsprintfW(b, u"%d|", -42); }},
        {"%u", u"4294967295", [](LPWSTR b) { return wsprintfW(b, u"%u", 0xFFFFFFFFu); }},
        {"%s and %ls", u"/home/p/TarneloSnap3.BMP",
         [](LPWSTR b) { return wsprintfW(b, u"%s/%ls%d.BMP", u"/home/p", u"TarneloSnap", 3); }},
        {"width and zeros", u"[  5][005][5  ]", [](LPWSTR b) { return wsprintfW(b, u"[%3d][%03d][%-3d]", 5, 5, 5); }},
        {"%% and %x", u"100% ff", [](LPWSTR b) { return wsprintfW(b, u"100%% %x", 255); }},
    };
    for (const Case& c : cases) {
        WCHAR buffer[1024];
        int n = c.format(buffer);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
    }
    // 2000 characters do not fit. The output is cut to 1023 characters plus the terminator, and
    // the return value counts only the characters written.
    std::u16string longText(2000, u'x');
    WCHAR buffer[1024];
    EXPECT_EQ(wsprintfW(buffer, u"%s", longText.c_str()), 1023) << "1024 units with the terminator at most";
}

}  // namespace
}  // namespace tarnelo::testing
