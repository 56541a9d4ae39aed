// What the model keeps of a window class and of a window.
#ifndef TARNELO_PLATFORM_USER_WINDOW_H
#define TARNELO_PLATFORM_USER_WINDOW_H

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace tarnelo {

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string menuName;  // empty with menuId 0: no class menu
    WORD menuId = 0;
};

// Controls the dialog manager creates from templates, and the dialogs themselves.
enum class WindowKind { Plain, Dialog, Button, Edit, Static, ComboBox };

struct DialogState {
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    bool messageBox = false;
    std::u16string templateName;  // "#129" for an id
    std::u16string fontName;
    int pointSize = 0;
    int fontWeight = 0;
    int baseX = 0;  // pixels per 4 horizontal dialog units
    int baseY = 0;  // pixels per 8 vertical dialog units
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr;
    WindowKind kind = WindowKind::Plain;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // screen coordinates for a top-level window, parent client coordinates for a child
    HWND parent = nullptr;
    HWND owner = nullptr;
    std::vector<HWND> children;  // in creation order, which is also the dialog's tab order
    HMENU menu = nullptr;        // a top-level window's menu bar
    int id = 0;                  // a child's control id
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    bool destroying = false;
    bool needsPaint = false;
    int iconId = 0;                     // SS_ICON statics: the icon resource named by the template
    std::vector<std::u16string> items;  // a combo box's list
    int selection = -1;                 // a combo box's chosen item, -1 for none
    int checkState = BST_UNCHECKED;     // a check box's state
    bool textSelected = false;          // an edit's whole text is selected, so typing replaces it
    size_t caret = 0;                   // an edit's insertion point; setting the text puts it at the end
    std::unique_ptr<DialogState> dialog;

    bool isCheckBox() const {
        return kind == WindowKind::Button && ((style & 0x0F) == BS_CHECKBOX || (style & 0x0F) == BS_AUTOCHECKBOX);
    }
    bool isChild() const { return (style & WS_CHILD) != 0; }
    bool visible() const { return (style & WS_VISIBLE) != 0; }
    bool enabled() const { return (style & WS_DISABLED) == 0; }
};

}  // namespace tarnelo

#endif
