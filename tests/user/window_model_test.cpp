// Windows in the model: creation, geometry, destruction and painting.
#include <algorithm>

#include "user/user_fixture.h"
#include "user/window_geometry.h"

namespace tarnelo::testing {
namespace {

using WindowModelTest = UserTest;

// With a 640 x 480 client, the overlapped case adds 8 on each side, 23 for the caption and 20 for
// the menu, giving a top of -8 - 23 - 20 = -51 and a right of 640 + 8 = 648.
TEST(AdjustWindowRect, AddsTheDocumentedFrameCaptionAndMenu) {
    struct Case {
        const char* name;
        DWORD style;
        BOOL menu;
        RECT expected;
    } cases[] = {
        {"overlapped with menu", WS_OVERLAPPEDWINDOW, TRUE, {-8, -8 - 23 - 20, 648, 488}},
        {"overlapped without menu", WS_OVERLAPPEDWINDOW, FALSE, {-8, -8 - 23, 648, 488}},
        {"dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, FALSE, {-3, -3 - 23, 643, 483}},
        {"bordered child", WS_CHILD | WS_BORDER, FALSE, {-1, -1, 641, 481}},
        {"plain child", WS_CHILD, FALSE, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        // Each case starts from the same client rectangle, so only the style and menu flag change
        // the result.
        RECT r{0, 0, 640, 480};
        ASSERT_TRUE(AdjustWindowRect(&r, c.style, c.menu));
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    }
}

TEST_F(WindowModelTest, CreateSendsWmCreateInsideWithTheCreationData) {
    int marker = 0;
    CREATESTRUCTW seen{};
    // The structure is copied because lParam only points at it during WM_CREATE, and the test
    // reads it after CreateWindowExW returns.
    hook = [&](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT*) {
        if (msg == WM_CREATE) seen = *reinterpret_cast<CREATESTRUCTW*>(lParam);
        return false;
    };
    HWND hwnd = CreateWindowExW(0, u"RecordingWindow", u"Title", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr,
                                nullptr, nullptr, &marker);
    ASSERT_NE(hwnd, nullptr);
    // WM_CREATE is the only message that reaches the procedure during creation.
    EXPECT_EQ(MessagesFor(hwnd), std::vector<UINT>{WM_CREATE});
    EXPECT_EQ(seen.lpCreateParams, &marker);
    EXPECT_EQ(seen.x, 10);
    EXPECT_EQ(seen.y, 20);
    EXPECT_EQ(seen.cx, 300);
    EXPECT_EQ(seen.cy, 200);
    EXPECT_EQ(std::u16string(seen.lpszName), u"Title");
    // No WS_VISIBLE was given, so the new window stays hidden.
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "not shown until ShowWindow";
}

TEST_F(WindowModelTest, UnknownClassAndOrphanChildAreRefused) {
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    // A WS_CHILD window with no parent is refused.
    EXPECT_EQ(MakeWindow(WS_CHILD, 0, 0, 10, 10), nullptr);
}

TEST_F(WindowModelTest, CreationFailsWhenWmCreateRefusesOrTheWindowDestroysItself) {
    // Returning -1 from WM_CREATE makes CreateWindowExW fail and return null.
    hook = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        if (msg != WM_CREATE) return false;
        *result = -1;
        return true;
    };
    EXPECT_EQ(MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100), nullptr);

    // The way a program gives up during start-up: destroy itself and post the quit message.
    HWND self = nullptr;
    hook = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* result) {
        if (msg != WM_CREATE) return false;
        self = hwnd;
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        *result = 0;
        return true;
    };
    // Creation returns null because the window is already gone when WM_CREATE returns, even though
    // that message answered 0.
    EXPECT_EQ(MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100), nullptr);
    EXPECT_FALSE(IsWindow(self));
    EXPECT_EQ(MessagesFor(self), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    MSG msg;
    // The quit message posted during creation makes GetMessageW return FALSE with WM_QUIT.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(WindowModelTest, AdjustedRectangleGivesTheClientAreaAskedFor) {
    // CW_USEDEFAULT for both position and size gives the model's default window, 640 wide and
    // placed at left 64.
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0);
    ASSERT_NE(hwnd, nullptr);
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 640) << "CW_USEDEFAULT size";

    RECT want{0, 0, 1920, 1080};
    // Growing the wanted client rectangle by the frame gives the outer size to request, so the
    // client comes out at exactly 1920 x 1080.
    AdjustWindowRect(&want, WS_OVERLAPPEDWINDOW, FALSE);
    ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOP, 0, 0, want.right - want.left, want.bottom - want.top, SWP_NOMOVE));
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 1920);
    EXPECT_EQ(client.bottom, 1080);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 64) << "SWP_NOMOVE keeps the place";

    // The first WM_SIZE carries the new client size: width in the low word of lParam, height in
    // the high word.
    auto size = std::find_if(received.begin(), received.end(), [&](const Received& m) { return m.msg == WM_SIZE; });
    ASSERT_NE(size, received.end());
    EXPECT_EQ(LOWORD(size->lParam), 1920);
    EXPECT_EQ(HIWORD(size->lParam), 1080);
}

TEST_F(WindowModelTest, ChildIsPlacedInAndClippedToItsParentsClientArea) {
    // 656 = 640 + 8 + 8 and 519 = 480 + 8 + 23 + 8, so the client is 640 x 480 and its origin on
    // screen is 100 + 8 = 108 by 50 + 8 + 23 = 81.
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 50, 656, 519);  // client 640 x 480
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 648, 488, top);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_TRUE(IsChild(top, child));

    RECT r{};
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 108);
    EXPECT_EQ(r.top, 81);
    EXPECT_EQ(r.right - r.left, 648);

    // The 648-wide child is clipped to the parent's 640 x 480 client, so its visible part ends at
    // 108 + 640.
    RECT visible = VisibleScreenRect(child);
    EXPECT_EQ(visible.left, 108);
    EXPECT_EQ(visible.top, 81);
    EXPECT_EQ(visible.right, 108 + 640);
    EXPECT_EQ(visible.bottom, 81 + 480);

    // At x 700 the child starts beyond the 640-wide client, so nothing of it is visible.
    SetWindowPos(child, nullptr, 700, 0, 10, 10, SWP_NOZORDER);
    RECT none = VisibleScreenRect(child);
    EXPECT_EQ(none.right - none.left, 0) << "entirely outside its parent";
}

TEST_F(WindowModelTest, DestroyGoesThroughOwnedWindowsThenTheWindowThenItsChildren) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 300, 300);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 10, 10, top);
    HWND grandchild = MakeWindow(WS_CHILD, 0, 0, 5, 5, child);
    // Passing top as the parent of a WS_POPUP makes it owned, and GetParent reports that owner.
    HWND owned = MakeWindow(WS_POPUP, 0, 0, 50, 50, top);
    ASSERT_EQ(GetParent(owned), top);
    // Clearing the log leaves only the messages sent by the destroy.
    received.clear();

    ASSERT_TRUE(DestroyWindow(top));
    std::vector<HWND> order;
    for (const Received& r : received)
        if (r.msg == WM_DESTROY) order.push_back(r.hwnd);
    // Owned popups are destroyed first, then the window, then its children depth first.
    EXPECT_EQ(order, (std::vector<HWND>{owned, top, child, grandchild}));
    for (HWND h : {top, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
    // A second DestroyWindow on the same handle fails because the handle is no longer valid.
    EXPECT_FALSE(DestroyWindow(top)) << "a stale handle";
}

TEST_F(WindowModelTest, ChildDestroyedByItsOwnerDuringTheParentsDestroyIsFine) {
    // A renderer releases its child window while the main window handles WM_DESTROY.
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 300, 300);
    HWND video = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    // The child is destroyed from inside the parent's WM_DESTROY, before the parent reaches its
    // children.
    hook = [&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (hwnd == top && msg == WM_DESTROY) DestroyWindow(video);
        return false;
    };
    EXPECT_TRUE(DestroyWindow(top));
    // The child gets exactly one WM_DESTROY; it is not destroyed a second time as one of the
    // parent's children.
    EXPECT_EQ(MessagesFor(video), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
}

TEST_F(WindowModelTest, CloseByDefaultDestroys) {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    // The recording procedure passes WM_CLOSE to DefWindowProcW, whose default handling destroys
    // the window.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowModelTest, ShowAndUpdatePaintOnlyWhatNeedsIt) {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    // ShowWindow returns the earlier visibility, so FALSE means the window was hidden.
    EXPECT_FALSE(ShowWindow(hwnd, SW_SHOWNORMAL)) << "was hidden";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    received.clear();
    UpdateWindow(hwnd);
    UpdateWindow(hwnd);
    // The first UpdateWindow paints the newly shown window; DefWindowProcW validates it during
    // WM_PAINT, so the second call sends nothing.
    EXPECT_EQ(MessagesFor(hwnd), std::vector<UINT>{WM_PAINT}) << "the default handling validates";
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    InvalidateRect(hwnd, nullptr, TRUE);
    received.clear();
    UpdateWindow(hwnd);
    // The window was invalidated after hiding, but UpdateWindow still sends no WM_PAINT to a
    // hidden window.
    EXPECT_TRUE(MessagesFor(hwnd).empty()) << "hidden windows are not painted";
}

TEST_F(WindowModelTest, TextAndWindowDataRoundTrip) {
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    SetWindowTextW(hwnd, u"Tarnelo");
    WCHAR buffer[4];
    // With a 4-character buffer, three characters fit plus the terminator, so the call returns 3.
    EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 3) << "truncated to the buffer with its terminator";
    EXPECT_EQ(std::u16string(buffer), u"Tar");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 42);
    // GWLP_USERDATA returns the value stored, unchanged.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 42);
}

}  // namespace
}  // namespace tarnelo::testing
