/*
 * Gives each test a freshly reset UserModel, the headless scripted user, and a registered
 * "RecordingWindow" class. That class's procedure appends every message it gets to the static
 * received log before offering it to the optional hook. MakeWindow creates windows of that class,
 * and MessagesFor filters the shared log by handle. received and hook are static so that the plain
 * procedure can reach them, which is why SetUp and TearDown both reset them.
 */
#include "user/user_fixture.h"

#include <algorithm>

namespace tarnelo::testing {

void UserTest::SetUp() {
    UserModel::Get().Reset();
    received.clear();
    hook = nullptr;
    user = &HeadlessUser();
    user->SetWhenIdle(ScriptedUser::WhenIdle::CloseTopWindow);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"RecordingWindow";
    // ASSERT here aborts the test when registration fails, so no test body runs without the
    // recording class.
    ASSERT_NE(RegisterClassExW(&wc), 0);
}

void UserTest::TearDown() {
    // hook is static and test lambdas capture the test's locals by reference, so it is cleared
    // before those locals go out of scope.
    hook = nullptr;
    UserModel::Get().Reset();
}

LRESULT CALLBACK UserTest::RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The message is logged before the hook runs, so messages the hook answers still appear in
    // received.
    received.push_back(Received{hwnd, msg, wParam, lParam});
    LRESULT result = 0;
    // When the hook returns true its result is returned as is and DefWindowProcW is skipped; on
    // false the default handling still runs.
    if (hook && hook(hwnd, msg, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND UserTest::MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent, HMENU menu) {
    return CreateWindowExW(0, u"RecordingWindow", u"test", style, x, y, cx, cy, parent, menu, nullptr, nullptr);
}

std::vector<UINT> UserTest::MessagesFor(HWND hwnd) const {
    std::vector<UINT> out;
    for (const Received& r : received)
        if (r.hwnd == hwnd) out.push_back(r.msg);
    return out;
}

}  // namespace tarnelo::testing
