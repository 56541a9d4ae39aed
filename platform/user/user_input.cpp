/*
 * Simulates a user's input into the model's windows. Keys and characters go into the input queue
 * with a timestamp, and the presenter is woken to deliver them. Control actions such as choosing a
 * menu command, clicking a button, typing into an edit, picking a combo item or pressing the close
 * box change the model and post the notifications a real control would send. Each entry point
 * first checks that the window exists, is of the right kind, and that both it and its top-level
 * window are enabled, with the top-level window not being destroyed; otherwise it returns false
 * and posts nothing.
 */
#include "user/user_input.h"

#include <algorithm>
#include <chrono>

#include "log.h"
#include "user/user_model.h"

namespace tarnelo {

HWND TopLevelOf(HWND hwnd) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    while (w && w->isChild()) w = model.Find(w->parent);
    return w ? w->handle : nullptr;
}

bool AcceptsInput(HWND hwnd) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    Window* top = model.Find(TopLevelOf(hwnd));
    // A disabled top-level window blocks input to all of its children, even enabled ones.
    return w && top && w->enabled() && top->enabled() && !top->destroying;
}

namespace {

void PostInput(HWND typedInto, UINT message, WPARAM wParam, LPARAM lParam) {
    UserModel& model = UserModel::Get();
    MSG m{};
    m.hwnd = typedInto;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    using namespace std::chrono;
    // Milliseconds of the steady clock, cut to 32 bits, so the value wraps about every 49.7 days.
    m.time = static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    model.queue().PostInput(m);
    model.WakePresenter();
}

}  // namespace

bool PostKey(HWND typedInto, UINT virtualKey, bool shift, bool alt) {
    if (!AcceptsInput(typedInto)) return false;
    // Bits 30 and 31 of a key-up's lParam: the key was down and is being released; bit 29: Alt was down.
    if (shift) PostInput(typedInto, WM_KEYDOWN, VK_SHIFT, 1);
    // The repeat count of 1 is in the low bits of lParam.
    PostInput(typedInto, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, alt ? (1 | (1 << 29)) : 1);
    // 3u << 30 sets both bit 30 and bit 31.
    if (shift) PostInput(typedInto, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(1 | (3u << 30)));
    return true;
}

bool PostChar(HWND typedInto, char16_t ch, bool alt) {
    if (!AcceptsInput(typedInto)) return false;
    PostInput(typedInto, alt ? WM_SYSCHAR : WM_CHAR, ch, alt ? (1 | (1 << 29)) : 1);
    return true;
}

bool PlaceEditCaret(HWND edit, size_t caret, bool allSelected) {
    Window* e = UserModel::Get().Find(edit);
    if (!e || e->kind != WindowKind::Edit) return false;
    // The caret is kept within the text: a caret of 50 on a 10-character text becomes 10.
    e->caret = std::min(caret, e->text.size());
    e->textSelected = allSelected && !e->text.empty();
    return true;
}

bool ChooseMenuCommand(HWND window, UINT id) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(window);
    if (!w || !AcceptsInput(window)) return false;
    Menu* menu = model.FindMenu(w->menu);
    const MenuItem* item = menu ? menu->FindCommand(id) : nullptr;
    // A command that is not in the window's own menu, or that cannot be selected, is refused
    // without posting anything.
    if (!item || !Selectable(*item)) return false;
    // Menu commands are posted, so they arrive through the loop that runs now.
    return PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0) != FALSE;
}

bool ClickButton(HWND button) {
    UserModel& model = UserModel::Get();
    Window* b = model.Find(button);
    if (!b || b->kind != WindowKind::Button || !AcceptsInput(button) || !IsWindowVisible(button)) return false;
    // An auto check box flips its state first, so the parent reads the new state when BN_CLICKED
    // arrives.
    ToggleAutoCheckBox(button);
    return PostMessageW(b->parent, WM_COMMAND, MAKEWPARAM(b->id, BN_CLICKED), reinterpret_cast<LPARAM>(button)) !=
           FALSE;
}

void ToggleAutoCheckBox(HWND button) {
    Window* b = UserModel::Get().Find(button);
    // The low four bits of a button's style hold its button type.
    if (!b || !b->isCheckBox() || (b->style & 0x0F) != BS_AUTOCHECKBOX) return;
    SendMessageW(button, BM_SETCHECK, b->checkState == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
}

bool TypeIntoEdit(HWND edit, const std::u16string& text) {
    UserModel& model = UserModel::Get();
    Window* e = model.Find(edit);
    if (!e || e->kind != WindowKind::Edit || !AcceptsInput(edit)) return false;
    SetWindowTextW(edit, text.c_str());
    // The window is looked up again, since setting the text sends a message whose handler may
    // destroy the window.
    e = model.Find(edit);
    if (e) PostMessageW(e->parent, WM_COMMAND, MAKEWPARAM(e->id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
    return true;
}

bool SelectComboItem(HWND combo, int index) {
    UserModel& model = UserModel::Get();
    Window* c = model.Find(combo);
    if (!c || c->kind != WindowKind::ComboBox || !AcceptsInput(combo) || index < 0 ||
        static_cast<size_t>(index) >= c->items.size())
        return false;
    c->selection = index;
    // The presenter is told the items changed so it redraws the selection before the parent hears
    // of the change.
    model.presenter().WindowChanged(combo, kChangeItems);
    PostMessageW(c->parent, WM_COMMAND, MAKEWPARAM(c->id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return true;
}

bool PressCloseBoxOf(HWND window) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(window);
    if (!w || w->isChild() || !AcceptsInput(window)) return false;
    // Posts the same system command the title bar's close box sends; child windows are refused
    // above.
    return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

}  // namespace tarnelo
