// Prints what another process's message box shows, as Windows reports it: its caption, its text, and
// whether any window of the given class is visible. Usage: read_message_box <caption> <window class>
// Ends with 1 when there is no such box.
#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    HWND box = FindWindowW(L"#32770", argv[1]);
    if (box == NULL) return 1;
    WCHAR text[256] = {0};
    GetDlgItemTextW(box, 0xFFFF, text, 256);  // a message box's text control
    HWND window = FindWindowW(argv[2], NULL);
    // Escaped line breaks keep the output on one line.
    printf("text=");
    for (const WCHAR* c = text; *c; c++) printf(*c == L'\n' ? "\\n" : "%lc", *c);
    printf("\nvisible=%d\n", window != NULL && IsWindowVisible(window) ? 1 : 0);
    return 0;
}
