// Prints the client area of the top-level window with this title, as the program's own USER sees it:
// "<width>x<height>". Exit code 1 when there is no such window.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HWND window = FindWindowW(nullptr, argv[1]);
    RECT client;
    if (!window || !GetClientRect(window, &client)) return 1;
    std::printf("%ldx%ld\n", client.right - client.left, client.bottom - client.top);
    return 0;
}
