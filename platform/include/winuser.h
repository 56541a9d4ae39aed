// USER: windows, messages, menus, accelerators, dialogs, message boxes, resources.
// The constants are readable by the resource compiler; the declarations are C++ only.
#ifndef TARNELO_WINUSER_H
#define TARNELO_WINUSER_H

#include "windef.h"

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// WS_OVERLAPPED is 0, so it adds no bit: a style word with neither WS_POPUP nor WS_CHILD set reads
// as overlapped.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// WS_CAPTION is WS_BORDER | WS_DLGFRAME, so (style & WS_CAPTION) is nonzero even for a window that
// has only a border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// These share their bits with WS_GROUP and WS_TABSTOP, so a style test cannot tell the two names
// of a bit apart by value.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Comes to 0x00CF0000: 0x00C00000 for the caption, 0x00080000 for the system menu, 0x00040000 for
// the thick frame and 0x00030000 for the two boxes.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_DLGMODALFRAME 0x00000001L

// Dialog styles.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
// 0x48, which is DS_SETFONT 0x40 with DS_FIXEDSYS 0x08.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Control styles.
#define BS_PUSHBUTTON 0x00000000L
// Button types are small numbers in the low bits and are compared rather than tested as flags:
// BS_AUTOCHECKBOX (3) has both the BS_DEFPUSHBUTTON (1) and the BS_CHECKBOX (2) bits.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
// ES_LEFT and SS_LEFT are 0: or-ing them in changes nothing, and leaving them out gives the same
// style.
#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L
#define SS_LEFT 0x00000000L
#define SS_ICON 0x00000003L
#define SS_NOPREFIX 0x00000080L
#define CBS_DROPDOWNLIST 0x0003L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

// Dialog results and standard ids.
#define IDOK 1
// IDOK and IDCANCEL serve both as button ids and as results passed to EndDialog.
#define IDCANCEL 2

// Menu flags.
#define MF_BYCOMMAND 0x00000000L
// MF_BYCOMMAND, MF_ENABLED, MF_UNCHECKED and MF_STRING are 0, the defaults, so a flags word names
// only the exceptions: MF_BYPOSITION | MF_GRAYED is 0x401.
#define MF_BYPOSITION 0x00000400L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_POPUP 0x00000010L
#define MF_SEPARATOR 0x00000800L

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Message box.
#define MB_OK 0x00000000L

// Which icon of a window WM_SETICON sets.
#define ICON_SMALL 0
#define ICON_BIG 1

// Show commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
// Message numbers from WM_USER up are free for a window class's own messages, and those from
// WM_APP up are free for the program's.
#define WM_USER 0x0400
#define WM_APP 0x8000
#define WM_NCDESTROY 0x0082

// Edit control messages.
#define EM_SETSEL 0x00B1

// Combo box messages.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
// The combo box messages return CB_ERR on failure, for example CB_GETCURSEL when no item is
// selected.
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E

// Notifications and system commands.
#define BN_CLICKED 0
#define EN_CHANGE 0x0300
#define CBN_SELCHANGE 1
#define SC_CLOSE 0xF060
#define SIZE_RESTORED 0

// Virtual keys.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_TAB 0x09
#define VK_MENU 0x12
#define VK_BACK 0x08
#define VK_SPACE 0x20
#define VK_SHIFT 0x10
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

// Window positions.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040

// Window data.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)

#define COLOR_WINDOW 5
#define CW_USEDEFAULT ((int)0x80000000)

// Resource types: each RT_ICON holds one image, and RT_GROUP_ICON holds the directory that lists
// them.
#define RT_ICON 3
#define RT_MENU 4
#define RT_DIALOG 5
#define RT_STRING 6
#define RT_ACCELERATOR 9
#define RT_GROUP_ICON 14
#define RT_MANIFEST 24
#define CREATEPROCESS_MANIFEST_RESOURCE_ID 1

#ifndef RC_INVOKED
#define HWND_TOP ((HWND)0)
// Packs the low and high words into one value; for WM_COMMAND, MAKEWPARAM(1001, EN_CHANGE) is
// 0x030003E9, with the id 0x03E9 below the code 0x0300.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Both are 32512: one names a cursor and the other an icon, and they go to different loaders;
// MAKEINTRESOURCEW passes a number where a name pointer would go.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// cmd is the id that reaches the window as a WM_COMMAND when key is pressed with the fVirt
// modifiers.
typedef struct tagACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL;

// The fields run cy, cx, y, x, the reverse of CreateWindowExW's x, y, width, height;
// lpCreateParams carries its param.
typedef struct tagCREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW;

// All USER functions are for the GUI thread unless their comment says otherwise.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int show);
BOOL WINAPI UpdateWindow(HWND hwnd);
LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last);
// The key's state as of the last keyboard message taken from the queue: high bit set while down.
SHORT WINAPI GetKeyState(int virtualKey);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
// Any thread: wakes the GUI thread's GetMessageW.
BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// GUI thread: calls the window procedure directly; other threads post instead.
LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Nonzero when the message matched an accelerator and went to the window as a command; a message
// loop then skips TranslateMessage and DispatchMessageW for it.
int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL accel, LPMSG msg);
HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Frames, captions and menu bars have the fixed sizes of platform/user/user_metrics.h.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL WINAPI IsWindowVisible(HWND hwnd);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI SetParent(HWND hwnd, HWND newParent);
BOOL WINAPI IsChild(HWND parent, HWND hwnd);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
HWND WINAPI SetFocus(HWND hwnd);
HWND WINAPI GetFocus();
BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text);
int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int max);
LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index);
LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name);
HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name);

HMENU WINAPI GetMenu(HWND hwnd);
BOOL WINAPI DestroyMenu(HMENU menu);
DWORD WINAPI CheckMenuItem(HMENU menu, UINT id, UINT flags);
BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT flags);

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Runs the dialog until EndDialog and returns the result given there; param reaches the procedure
// as the lParam of WM_INITDIALOG.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
#define DialogBoxW(i, t, o, p) DialogBoxParamW(i, t, o, p, 0)
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max);
BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
HWND WINAPI GetDlgItem(HWND dialog, int id);
// Takes the keyboard rules of a dialog (Enter, Esc, Tab) for a message meant for it; TRUE when handled.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);

// Any thread. %d %i %u %x %X %c %s (a WCHAR string) %ls %hs %%, with width, '-' and '0'; 1024 units at most.
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
#endif  // RC_INVOKED
#endif
