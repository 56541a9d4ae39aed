// The program's own wWinMain on Windows with no camera: one message box with the caption and text, owned by
// the main window, which is never shown; the window class carries icons 107 and 108; the exit code is 0.
// A CBT hook sees the box as it is activated and presses its OK button.
#include <windows.h>

#include <stdio.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

namespace {

struct BoxSeen {
    int boxes;
    WCHAR caption[128];
    WCHAR text[256];
    WCHAR ownerClass[64];
    BOOL ownerVisible;
    HICON icon;
    HICON iconSmall;
};

BoxSeen g_seen;
HHOOK g_hook;
int g_failures;

LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = (HWND)wParam;
        WCHAR windowClass[64];
        GetClassNameW(box, windowClass, 64);
        if (lstrcmpW(windowClass, L"#32770") == 0 && g_seen.boxes++ == 0) {
            GetWindowTextW(box, g_seen.caption, 128);
            GetDlgItemTextW(box, 0xFFFF, g_seen.text, 256);  // a message box's text control
            HWND owner = GetWindow(box, GW_OWNER);
            GetClassNameW(owner, g_seen.ownerClass, 64);
            g_seen.ownerVisible = IsWindowVisible(owner);
            g_seen.icon = (HICON)GetClassLongPtrW(owner, GCLP_HICON);
            g_seen.iconSmall = (HICON)GetClassLongPtrW(owner, GCLP_HICONSM);
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

void Expect(bool condition, const char* what) {
    if (condition) return;
    printf("FAILED: %s\n", what);
    g_failures++;
}

}  // namespace

int wmain() {
    HINSTANCE instance = GetModuleHandleW(NULL);
    g_hook = SetWindowsHookExW(WH_CBT, OnCbt, NULL, GetCurrentThreadId());
    WCHAR commandLine[1] = {0};
    int code = wWinMain(instance, NULL, commandLine, SW_SHOWNORMAL);
    UnhookWindowsHookEx(g_hook);

    Expect(code == 0, "exit code 0");
    Expect(g_seen.boxes == 1, "exactly one message box");
    Expect(lstrcmpW(g_seen.caption, L"Connect to Camera Failed!") == 0, "the caption");
    Expect(lstrcmpW(g_seen.text, L"Cannot Connect to camera.\nPress OK to exit program.") == 0, "the text");
    Expect(lstrcmpW(g_seen.ownerClass, L"TARNELO") == 0, "owned by the main window");
    Expect(!g_seen.ownerVisible, "the main window is not shown");
    Expect(FindWindowW(L"TARNELO", NULL) == NULL, "the main window is gone");
    // Shared icons: one handle per resource. The numbers are the resource script's.
    Expect(g_seen.icon != NULL && g_seen.icon == LoadIconW(instance, MAKEINTRESOURCEW(107)), "large icon 107");
    Expect(g_seen.iconSmall != NULL && g_seen.iconSmall == LoadIconW(instance, MAKEINTRESOURCEW(108)),
           "small icon 108");
    printf("caption \"%ls\", text \"%ls\", owner %ls\n", g_seen.caption, g_seen.text, g_seen.ownerClass);
    printf(g_failures ? "%d FAILED\n" : "passed\n", g_failures);
    return g_failures ? 1 : 0;
}
