// The dialog manager: dialogs from templates, their controls and their keyboard rules. GUI thread.
#include <algorithm>
#include <vector>

#include "log.h"
#include "user/dialog_manager.h"
#include "user/resource_table.h"
#include "user/user_metrics.h"
#include "user/user_model.h"
#include "user/user_input.h"
#include "user/window_geometry.h"

namespace tarnelo {
namespace {

// Gives null when the window is unknown or has no dialog state; callers ask again after anything
// that may end or destroy the dialog instead of keeping the pointer.
DialogState* StateOf(HWND dialog) {
    Window* w = UserModel::Get().Find(dialog);
    return w ? w->dialog.get() : nullptr;
}

// A control is in the Tab cycle only while it has WS_TABSTOP and is visible and enabled, so hiding
// or disabling it drops it out.
bool IsTabStop(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    return w && (w->style & WS_TABSTOP) && w->visible() && w->enabled();
}

// The dialog's tab stops in template order; the controls of a page shown inside it (a child dialog)
// take the page's place.
void CollectTabStops(const Window& dialog, std::vector<HWND>& out) {
    UserModel& model = UserModel::Get();
    for (HWND c : dialog.children) {
        Window* w = model.Find(c);
        if (!w) continue;
        // A hidden or disabled page adds none of its controls, and the page window itself is never
        // a stop.
        if (w->kind == WindowKind::Dialog) {
            if (w->visible() && w->enabled()) CollectTabStops(*w, out);
        } else if (IsTabStop(c)) {
            out.push_back(c);
        }
    }
}

HWND FirstTabStop(const Window& dialog) {
    std::vector<HWND> stops;
    CollectTabStops(dialog, stops);
    return stops.empty() ? nullptr : stops.front();
}

// The tab stop after `from` (before it, backwards), wrapping around. From outside the tab stops, forwards
// starts at the first and backwards at the last.
HWND NextTabStop(const Window& dialog, HWND from, bool backwards) {
    std::vector<HWND> stops;
    CollectTabStops(dialog, stops);
    if (stops.empty()) return nullptr;
    size_t count = stops.size();
    auto at = std::find(stops.begin(), stops.end(), from);
    // Focus on the dialog itself, or on a window outside the stops, lands here.
    if (at == stops.end()) return backwards ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(at - stops.begin());
    // With three stops and from at index 0, forwards gives 1 and backwards gives (0 + 3 - 1) % 3 =
    // 2, the last; count is added before subtracting so the unsigned index never goes below zero.
    return stops[backwards ? (i + count - 1) % count : (i + 1) % count];
}

// Focus given by the dialog manager: an edit reached this way has its whole text selected.
void FocusControl(HWND control) {
    SetFocus(control);
    Window* w = UserModel::Get().Find(control);
    // The selection goes through the edit's own EM_SETSEL handling, so the model and the presenter
    // both see it.
    if (w && w->kind == WindowKind::Edit) SendMessageW(control, EM_SETSEL, 0, -1);
}

HWND DefaultPushButton(Window& dialog) {
    UserModel& model = UserModel::Get();
    for (HWND c : dialog.children) {
        Window* w = model.Find(c);
        // The low four bits of a button style hold its type; the first enabled default push button
        // in child order wins, and controls inside pages are not searched.
        if (w && w->kind == WindowKind::Button && (w->style & 0x0F) == BS_DEFPUSHBUTTON && w->enabled()) return c;
    }
    return nullptr;
}

LPCWSTR ControlClass(const DialogControlTemplate& ct) {
    // Known atoms map to class names; any other atom falls back to the template's class name, or
    // null when that is empty.
    switch (ct.classAtom) {
        case 0x80: return u"BUTTON";
        case 0x81: return u"EDIT";
        case 0x82: return u"STATIC";
        case 0x85: return u"COMBOBOX";
        default: return ct.className.empty() ? nullptr : ct.className.c_str();
    }
}

// With child set, the dialog is a WS_CHILD of owner, placed in its client area (a page of a larger dialog).
HWND CreateFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, HINSTANCE instance,
                        const std::u16string& templateName, bool messageBox, bool child = false) {
    UserModel& model = UserModel::Get();
    auto state = std::make_unique<DialogState>();
    state->proc = proc;
    state->messageBox = messageBox;
    state->templateName = templateName;
    if (t.hasFont) {
        state->fontName = t.fontName;
        state->pointSize = t.pointSize;
        state->fontWeight = t.weight;
        // The base units scale with the point size, rounded to nearest: at 8 pt, (k * 8 + 4) / 8
        // gives k itself.
        state->baseX = (metrics::kDialogBaseX8pt * t.pointSize + 4) / 8;
        state->baseY = (metrics::kDialogBaseY8pt * t.pointSize + 4) / 8;
    } else {
        state->baseX = metrics::kSystemBaseX;
        state->baseY = metrics::kSystemBaseY;
    }
    int bx = state->baseX, by = state->baseY;

    // A popup loses WS_VISIBLE and WS_CHILD so it stays hidden until RunModalDialog shows it; a
    // page swaps WS_POPUP for WS_CHILD and keeps the template's WS_VISIBLE.
    DWORD style = child ? (t.style & ~WS_POPUP) | WS_CHILD : (t.style & ~WS_VISIBLE & ~WS_CHILD) | WS_POPUP;
    RECT r{0, 0, DialogUnitsToPixelsX(t.cx, bx), DialogUnitsToPixelsY(t.cy, by)};
    // The template gives the client size; AdjustWindowRect grows it by the frame the style
    // implies.
    AdjustWindowRect(&r, style, FALSE);
    // A dialog's place is in dialog units from the top-left of its owner's client area.
    POINT origin{metrics::kDefaultX, metrics::kDefaultY};
    // A page is placed in its parent's client area, so its origin is zero; a popup with no known
    // owner takes the default place.
    if (child)
        origin = POINT{0, 0};
    else if (Window* o = model.Find(owner))
        origin = ClientScreenOrigin(*o);
    int x = origin.x + DialogUnitsToPixelsX(t.x, bx), y = origin.y + DialogUnitsToPixelsY(t.y, by);
    HWND dialog = CreateWindowExW(t.exStyle, u"#32770", t.caption.c_str(), style, x, y, r.right - r.left,
                                  r.bottom - r.top, owner, nullptr, instance, nullptr);
    if (!dialog) return nullptr;
    // The state is attached only after creation, so messages sent during CreateWindowExW reach
    // DialogWindowProc without it and skip the dialog procedure.
    model.Find(dialog)->dialog = std::move(state);

    for (const DialogControlTemplate& ct : t.controls) {
        LPCWSTR cls = ControlClass(ct);
        // Control positions are relative to the dialog's client area, and the control id travels
        // in the menu argument.
        HWND control = CreateWindowExW(ct.exStyle, cls, ct.text.c_str(), ct.style | WS_CHILD,
                                       DialogUnitsToPixelsX(ct.x, bx), DialogUnitsToPixelsY(ct.y, by),
                                       DialogUnitsToPixelsX(ct.cx, bx), DialogUnitsToPixelsY(ct.cy, by), dialog,
                                       reinterpret_cast<HMENU>(static_cast<intptr_t>(ct.id)), instance, nullptr);
        if (!control) {
            TLOG_ERROR("user", "dialog %s: a control could not be created", "template");
            // One failed control undoes the whole dialog, so callers never get a half-built one.
            DestroyWindow(dialog);
            return nullptr;
        }
        if (ct.textId) {
            // An icon static names its picture by resource id, which the presenter shows once it is known.
            model.Find(control)->iconId = ct.textId;
            model.presenter().WindowChanged(control, kChangeText);
        }
    }
    return dialog;
}

}  // namespace

HWND CreateChildDialog(const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param, HINSTANCE instance) {
    if (!UserModel::Get().Find(parent)) return nullptr;
    HWND dialog = CreateFromTemplate(t, parent, proc, instance, u"", false, true);
    if (!dialog) return nullptr;
    Window* d = UserModel::Get().Find(dialog);
    // WM_INITDIALOG carries the first tab stop as wParam; its result is not used, so a page never
    // moves the focus here.
    if (proc) proc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(*d)), param);
    // The dialog procedure may destroy the page during WM_INITDIALOG, and then null comes back.
    return IsWindow(dialog) ? dialog : nullptr;
}

// Horizontal units are quarters of the base width and vertical units eighths of the base height,
// rounded to nearest: 10 units with baseX 7 give (70 + 2) / 4 = 18 pixels, and 10 with baseY 13
// give (130 + 4) / 8 = 16.
int DialogUnitsToPixelsX(int units, int baseX) { return (units * baseX + 2) / 4; }
int DialogUnitsToPixelsY(int units, int baseY) { return (units * baseY + 4) / 8; }

INT_PTR RunModalDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, HINSTANCE instance,
                       const std::u16string& templateName, bool messageBox) {
    UserModel& model = UserModel::Get();
    // An owner the model does not know is dropped, so the dialog takes the default place and no
    // window is disabled.
    if (owner && !model.Find(owner)) owner = nullptr;
    HWND dialog = CreateFromTemplate(t, owner, proc, instance, templateName, messageBox);
    if (!dialog) return -1;

    HWND ownerTop = TopLevelOf(owner);
    // Only an owner that was enabled beforehand is enabled again at the end, so one already
    // disabled stays disabled.
    bool reenable = ownerTop && IsWindowEnabled(ownerTop);
    if (ownerTop) EnableWindow(ownerTop, FALSE);
    ++model.modalDepth;

    Window* d = model.Find(dialog);
    HWND first = FirstTabStop(*d);
    // A nonzero WM_INITDIALOG result asks for the first tab stop to get the focus; without a
    // dialog procedure that is the default.
    INT_PTR focusFirst = proc ? proc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : TRUE;
    // Looked up again because the dialog procedure may have ended or destroyed the dialog during
    // WM_INITDIALOG.
    DialogState* state = StateOf(dialog);
    if (state && focusFirst && first && IsWindow(first)) FocusControl(first);

    bool shown = false;
    // A dialog ended during WM_INITDIALOG is never shown, and the loop below exits at once.
    if (state && !state->ended) {
        ShowWindow(dialog, SW_SHOW);
        // A dialog activated without the focus on one of its controls gives it to its first tab stop.
        HWND focus = GetFocus();
        bool onControl = focus && focus != dialog && TopLevelOf(focus) == dialog;
        // A procedure that returned FALSE after focusing its own edit keeps that focus; one that
        // returned FALSE without focusing a control still gets the first tab stop focused, and
        // with no tab stop the dialog itself takes the focus.
        if ((focusFirst || !onControl) && first && IsWindow(first))
            FocusControl(first);
        else if (!onControl)
            SetFocus(dialog);
        model.presenter().ModalStarted(dialog);
        shown = true;
    }
    MSG msg;
    // The state is fetched on every pass: EndDialog sets ended and a destroyed dialog gives null,
    // and either ends the loop.
    while ((state = StateOf(dialog)) && !state->ended) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT is posted again with its exit code so the outer loop stops too; the result
            // is then 0.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) break;
        // IsDialogMessageW dispatches every message for the dialog or its controls itself, so only
        // other windows' messages reach this dispatch.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    state = StateOf(dialog);
    // A loop left without EndDialog, by a quit, an error or destruction, returns 0.
    INT_PTR result = state && state->ended ? state->result : 0;
    if (shown && model.Find(dialog)) model.presenter().ModalEnded(dialog);

    --model.modalDepth;
    // The owner is enabled again before the dialog is destroyed, and gets the focus back only if
    // it is still a window and still enabled.
    if (reenable && IsWindow(ownerTop)) EnableWindow(ownerTop, TRUE);
    DestroyWindow(dialog);
    if (ownerTop && IsWindow(ownerTop) && IsWindowEnabled(ownerTop)) SetFocus(ownerTop);
    return result;
}

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DialogState* state = StateOf(hwnd);
    if (state && state->proc) {
        // A nonzero result from the dialog procedure both marks the message handled and is the
        // value returned; zero lets default handling run.
        INT_PTR handled = state->proc(hwnd, msg, wParam, lParam);
        if (handled) return handled;
    }
    if (msg == WM_CLOSE) {
        // The close box of a dialog is its Cancel button.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    // Messages for windows the model no longer knows get 0.
    if (!w) return 0;
    if (w->kind == WindowKind::Edit && msg == EM_SETSEL) {
        // Only "select all" (0, -1) is kept; any other range leaves nothing selected.
        w->textSelected = wParam == 0 && lParam == -1;
        model.presenter().WindowChanged(hwnd, kChangeSelection);
        return 0;
    }
    if (w->kind == WindowKind::Edit && (msg == WM_CHAR || msg == WM_KEYDOWN)) {
        // The text between from and to is what a key replaces or deletes: the selection, else the caret.
        std::u16string text = w->text;
        size_t caret = std::min(w->caret, text.size());
        // With "abc", the caret at 1 and no selection, Backspace widens from..to to 0..1 and
        // leaves "bc" with the caret at 0, and typing "x" gives "axbc" with the caret at 2; with
        // everything selected, "x" replaces it all.
        size_t from = w->textSelected ? 0 : caret, to = w->textSelected ? text.size() : caret;
        const bool backspace = msg == WM_CHAR && wParam == VK_BACK, del = msg == WM_KEYDOWN && wParam == VK_DELETE;
        const bool edited = msg == WM_CHAR || del;
        if (backspace || del) {
            // At the ends nothing is removed: Backspace at 0 or Delete at the end erases an empty
            // range.
            if (from == to && backspace && from > 0) --from;
            if (from == to && del && to < text.size()) ++to;
            text.erase(from, to - from);
            caret = from;
        } else if (msg == WM_CHAR) {
            // Other control characters insert nothing; VK_BACK was already taken above.
            if (wParam < 0x20) return 0;
            text.replace(from, to - from, 1, static_cast<char16_t>(wParam));
            caret = from + 1;
        } else {
            switch (wParam) {
                // With everything selected, Left and Right collapse the selection to the start or
                // the end instead of moving by one.
                case VK_LEFT: caret = w->textSelected || caret == 0 ? 0 : caret - 1; break;
                case VK_RIGHT: caret = w->textSelected ? text.size() : std::min(caret + 1, text.size()); break;
                case VK_HOME: caret = 0; break;
                case VK_END: caret = text.size(); break;
                default: return DefWindowProcW(hwnd, msg, wParam, lParam);
            }
        }
        if (text != w->text) {
            // Setting the text may run code that destroys the control, so the window is looked up
            // again before it is touched.
            SetWindowTextW(hwnd, text.c_str());
            if (!(w = model.Find(hwnd))) return 0;
        }
        w->caret = caret;
        // Every handled key ends the select-all state.
        w->textSelected = false;
        model.presenter().WindowChanged(hwnd, kChangeSelection);
        // EN_CHANGE follows every character and every Delete that reaches here, even one that left
        // the text as it was.
        if (edited) SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, EN_CHANGE), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    if (w->kind == WindowKind::ComboBox && msg == WM_KEYDOWN) {
        // A closed drop-down list steps through its items with the arrow keys.
        int last = static_cast<int>(w->items.size()) - 1, chosen = w->selection;
        switch (wParam) {
            case VK_DOWN:
            case VK_RIGHT: chosen = std::min(chosen + 1, last); break;
            case VK_UP:
            case VK_LEFT: chosen = std::max(chosen - 1, 0); break;
            case VK_HOME: chosen = 0; break;
            case VK_END: chosen = last; break;
            default: return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        // The parent hears of it only when the choice really changed.
        if (last < 0 || chosen == w->selection) return 0;
        w->selection = chosen;
        model.presenter().WindowChanged(hwnd, kChangeItems);
        SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    if (w->kind == WindowKind::ComboBox) {
        switch (msg) {
            case CB_ADDSTRING:
                if (!lParam) return CB_ERR;
                w->items.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
                model.presenter().WindowChanged(hwnd, kChangeItems);
                // New items are appended, so the index returned is the last one.
                return static_cast<LRESULT>(w->items.size() - 1);
            case CB_GETCOUNT: return static_cast<LRESULT>(w->items.size());
            case CB_GETCURSEL: return w->selection;
            case CB_SETCURSEL:
                // -1 clears the choice, and so does an index past the end (which also reports CB_ERR).
                w->selection = wParam < w->items.size() ? static_cast<int>(wParam) : -1;
                model.presenter().WindowChanged(hwnd, kChangeItems);
                return w->selection == -1 ? CB_ERR : w->selection;
            case CB_GETLBTEXTLEN:
                // wParam is unsigned, so a negative index compares as huge and gets CB_ERR.
                return wParam < w->items.size() ? static_cast<LRESULT>(w->items[wParam].size()) : CB_ERR;
            case CB_GETLBTEXT: {
                if (wParam >= w->items.size() || !lParam) return CB_ERR;
                const std::u16string& item = w->items[wParam];
                // The caller's buffer must hold the item and its terminating NUL, the length
                // CB_GETLBTEXTLEN reports plus one.
                std::copy(item.begin(), item.end(), reinterpret_cast<LPWSTR>(lParam));
                reinterpret_cast<LPWSTR>(lParam)[item.size()] = 0;
                return static_cast<LRESULT>(item.size());
            }
            case CB_RESETCONTENT:
                w->items.clear();
                w->selection = -1;
                model.presenter().WindowChanged(hwnd, kChangeItems);
                return 0;
            default: break;
        }
    }
    if (w->isCheckBox() && (msg == BM_GETCHECK || msg == BM_SETCHECK)) {
        if (msg == BM_GETCHECK) return w->checkState;
        // Any value other than BST_CHECKED, BST_INDETERMINATE included, unchecks.
        w->checkState = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        model.presenter().WindowChanged(hwnd, kChangeCheck);
        return 0;
    }
    if (w->kind == WindowKind::Button && msg == WM_KEYDOWN && wParam == VK_SPACE) {
        // ToggleAutoCheckBox runs before BN_CLICKED is sent to the parent.
        ToggleAutoCheckBox(hwnd);
        SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace tarnelo

using tarnelo::UserModel;
using tarnelo::Window;

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
    UserModel& model = UserModel::Get();
    Window* d = model.Find(dialog);
    // Messages for other windows give FALSE so the caller dispatches them; everything for the
    // dialog or its descendants is handled here and gives TRUE.
    if (!d || !msg || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
            switch (msg->wParam) {
                case VK_RETURN:
                    // Enter means OK only where the template has a default push button.
                    if (HWND def = tarnelo::DefaultPushButton(*d)) {
                        Window* b = model.Find(def);
                        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(b->id, BN_CLICKED), reinterpret_cast<LPARAM>(def));
                    }
                    // Enter is consumed even when no default push button exists.
                    return TRUE;
                case VK_ESCAPE:
                    // Escape sends IDCANCEL whether or not such a control exists; lParam is then
                    // null.
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                    return TRUE;
                case VK_TAB:
                    // GetKeyState sets the high bit for a held key, so a negative value means
                    // Shift is down and Tab moves backwards.
                    if (HWND next = tarnelo::NextTabStop(*d, GetFocus(), GetKeyState(VK_SHIFT) < 0))
                        tarnelo::FocusControl(next);
                    return TRUE;
                default: break;
            }
            break;
        case WM_CHAR:
            // Enter, Escape and Tab characters never reach the focused control.
            if (msg->wParam == u'\r' || msg->wParam == 0x1B || msg->wParam == u'\t') return TRUE;
            break;
        case WM_SYSCHAR:
            // No mnemonics in dialogs, and no accelerators of the window behind.
            return TRUE;
        default: break;
    }
    // Every other message for the dialog is dispatched here, which is why the function reports
    // TRUE.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    std::span<const uint8_t> data = tarnelo::ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_DIALOG), templateName);
    // An empty resource span or a parse failure ends in -1 with nothing created.
    std::optional<tarnelo::DialogTemplate> t = data.empty() ? std::nullopt : tarnelo::ParseDialogTemplate(data);
    if (!t) {
        TLOG_ERROR("user", "DialogBoxParamW: no dialog template, or a malformed one");
        return -1;
    }
    std::u16string name;
    if (IS_INTRESOURCE(templateName)) {
        // An integer resource id is named "#" plus its decimal digits, so 101 becomes "#101".
        std::string digits = std::to_string(LOWORD(reinterpret_cast<ULONG_PTR>(templateName)));
        name = u"#";
        for (char c : digits) name.push_back(static_cast<char16_t>(c));
    } else {
        name = templateName;
    }
    return tarnelo::RunModalDialog(*t, owner, proc, param, instance, name, false);
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    tarnelo::DialogState* state = tarnelo::StateOf(dialog);
    if (!state) return FALSE;
    // EndDialog only marks the dialog; RunModalDialog's loop notices, takes the result and
    // destroys the window.
    state->ended = true;
    state->result = result;
    // Wakes the dialog's loop in case it is waiting for input.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    UserModel& model = UserModel::Get();
    Window* d = model.Find(dialog);
    if (!d) return nullptr;
    // Only direct children are searched and the first with the id wins, so a control inside a page
    // is found through the page, not the outer dialog.
    for (HWND c : d->children)
        if (Window* w = model.Find(c); w && w->id == id) return c;
    return nullptr;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max) {
    // A null or empty buffer is left untouched.
    if (!text || max <= 0) return 0;
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // An id with no control still leaves an empty string.
        text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, max));
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}
