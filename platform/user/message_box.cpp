// Message boxes: a small modal dialog laid out around its text, with one OK button. GUI thread.
#include <algorithm>

#include <winres.h>

#include "log.h"
#include "user/dialog_manager.h"

namespace {

// Returns TRUE for WM_INITDIALOG and for every command; other messages get FALSE, which by the
// dialog procedure convention leaves them to the default dialog handling.
INT_PTR CALLBACK MessageBoxProc(HWND box, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: return TRUE;
        case WM_COMMAND:
            // With only an OK button, Esc and the close box answer OK too.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(box, IDOK);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Other button sets still show only OK, and the call answers as if OK was chosen.
    if (type != MB_OK) TLOG_WARNING("user", "MessageBoxW: only MB_OK is supported; showing OK only");
    std::u16string body = text ? text : u"";
    // Counts lines by newlines and the longest line in UTF-16 units; a trailing newline adds an
    // empty line.
    int lines = 1, longest = 0, current = 0;
    for (char16_t c : body) {
        if (c == u'\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    // An average character is 4 dialog units wide and a line 8 high.
    short textWidth = static_cast<short>(std::clamp(longest * 4 + 4, 60, 400));
    short textHeight = static_cast<short>(lines * 8);

    tarnelo::DialogTemplate t;
    t.extended = true;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = static_cast<short>(textWidth + 14);
    // Top margin, text, a 7-unit gap, the 14-high button and a bottom margin. For "Hello\nWorld!"
    // there are 2 lines and the longest has 6 characters, so the width is clamp(28, 60, 400) = 60,
    // the height is 16, the box is 74 by 51 and the button sits at 17,30.
    t.cy = static_cast<short>(textHeight + 7 + 7 + 14 + 7);
    t.caption = caption ? caption : u"Error";
    t.hasFont = true;
    t.pointSize = 8;
    t.fontName = u"MS Shell Dlg";

    tarnelo::DialogControlTemplate label;
    label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    label.x = 7;
    label.y = 7;
    label.cx = textWidth;
    label.cy = textHeight;
    label.id = IDC_STATIC;
    label.classAtom = 0x82;
    label.text = body;
    t.controls.push_back(label);

    tarnelo::DialogControlTemplate ok;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    // Right-aligned against the 7-unit margin, just above the bottom margin.
    ok.x = static_cast<short>(t.cx - 7 - 50);
    ok.y = static_cast<short>(t.cy - 7 - 14);
    ok.cx = 50;
    ok.cy = 14;
    ok.id = IDOK;
    ok.classAtom = 0x80;
    ok.text = u"OK";
    t.controls.push_back(ok);

    INT_PTR result = tarnelo::RunModalDialog(t, owner, MessageBoxProc, 0, nullptr, u"", true);
    // Any other result of the modal loop comes back as 0.
    return result == IDOK ? IDOK : 0;
}
