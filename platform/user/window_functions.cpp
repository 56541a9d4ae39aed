// Window classes, windows, their geometry and painting. GUI thread.
#include <algorithm>

#include "log.h"
#include "user/user_metrics.h"
#include "user/user_model.h"
#include "user/window_geometry.h"

namespace tarnelo {
namespace metrics {

namespace {
// A top-level window that is neither popup nor child always has a caption and frame.
DWORD EffectiveStyle(DWORD style) {
    // A style with neither WS_POPUP nor WS_CHILD is an overlapped window, so WS_CAPTION (WS_BORDER
    // plus WS_DLGFRAME) is added before any frame or caption test.
    if (!(style & (WS_POPUP | WS_CHILD))) style |= WS_CAPTION;
    return style;
}
}  // namespace

// A thick frame wins, then a full caption or a dialog frame, then a bare border.
// WS_OVERLAPPEDWINDOW gives 8, a popup with only WS_BORDER gives 1, and a popup with no frame bits
// gives 0.
int FrameWidth(DWORD style) {
    style = EffectiveStyle(style);
    if (style & WS_THICKFRAME) return kSizingFrame;
    if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME)) return kDialogFrame;
    if (style & WS_BORDER) return kBorder;
    return 0;
}

// The top inset is the frame plus the caption plus one menu row. WS_OVERLAPPEDWINDOW with a menu
// gives 8 + 23 + 20 = 51; without a menu it gives 31.
int TopInset(DWORD style, bool menu) {
    int top = FrameWidth(style);
    if ((EffectiveStyle(style) & WS_CAPTION) == WS_CAPTION) top += kCaption;
    if (menu) top += kMenuBar;
    return top;
}

}  // namespace metrics

// Left, right and bottom take the frame width, and top takes TopInset. Only a top-level window's
// menu handle counts as a menu bar.
RECT ClientInsets(const Window& w) {
    int frame = metrics::FrameWidth(w.style);
    bool menu = !w.isChild() && w.menu;
    return RECT{frame, metrics::TopInset(w.style, menu), frame, frame};
}

// The client size is the window size less the insets, never below zero. A 656 x 539
// WS_OVERLAPPEDWINDOW window with a menu has a 640 x 480 client area, and a window smaller than
// its frame gets 0.
SIZE ClientSize(const Window& w) {
    RECT in = ClientInsets(w);
    LONG cx = (w.rect.right - w.rect.left) - in.left - in.right;
    LONG cy = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
    return SIZE{std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
}

// A child's rect is in its parent's client coordinates, so the parent's client origin is added,
// which recurses up through every ancestor. A child whose parent is gone keeps its stored
// coordinates.
POINT WindowScreenOrigin(const Window& w) {
    POINT p{w.rect.left, w.rect.top};
    if (w.isChild()) {
        if (Window* parent = UserModel::Get().Find(w.parent)) {
            POINT o = ClientScreenOrigin(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

// Example: a top-level overlapped window at (64, 64) without a menu has its client origin at (72,
// 95), and a child at (10, 20) inside it starts at (82, 115) on screen.
POINT ClientScreenOrigin(const Window& w) {
    POINT p = WindowScreenOrigin(w);
    RECT in = ClientInsets(w);
    return POINT{p.x + in.left, p.y + in.top};
}

// Starts from the window's own screen rect and clips it to the client area of each ancestor in
// turn, stopping at the top-level window. An unknown window, or one clipped to nothing, gives an
// empty rect.
RECT VisibleScreenRect(HWND hwnd) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return RECT{};
    POINT o = WindowScreenOrigin(*w);
    RECT r{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    for (Window* c = w; c->isChild();) {
        Window* parent = model.Find(c->parent);
        if (!parent) break;
        POINT po = ClientScreenOrigin(*parent);
        SIZE ps = ClientSize(*parent);
        r.left = std::max(r.left, po.x);
        r.top = std::max(r.top, po.y);
        r.right = std::min(r.right, po.x + ps.cx);
        r.bottom = std::min(r.bottom, po.y + ps.cy);
        c = parent;
    }
    if (r.right <= r.left || r.bottom <= r.top) return RECT{};
    return r;
}

}  // namespace tarnelo

using tarnelo::UserModel;
using tarnelo::Window;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
    // The size check rejects a WNDCLASSW or any other structure passed by mistake; AddClass
    // decides the rest.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
        TLOG_ERROR("user", "RegisterClassExW: missing class or wrong cbSize");
        return 0;
    }
    return UserModel::Get().AddClass(*wc);
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    UserModel& model = UserModel::Get();
    // The class may be named by a string or by an atom.
    const tarnelo::WindowClass* cls = model.FindClass(className);
    if (!cls) {
        TLOG_ERROR("user", "CreateWindowExW: class not registered");
        return nullptr;
    }
    // A parent that is given must be a live window, and a WS_CHILD window must have one. A
    // top-level window may pass none.
    Window* parentWindow = parent ? model.Find(parent) : nullptr;
    if (parent && !parentWindow) {
        TLOG_ERROR("user", "CreateWindowExW: parent %p is not a window", static_cast<void*>(parent));
        return nullptr;
    }
    if ((style & WS_CHILD) && !parentWindow) {
        TLOG_ERROR("user", "CreateWindowExW: a WS_CHILD window needs a parent");
        return nullptr;
    }

    auto window = std::make_unique<Window>();
    Window& w0 = *window;
    w0.windowClass = cls;
    w0.proc = cls->proc;
    // The dialog class is recognised by its procedure and the controls by their registered name,
    // which the built-in classes keep in upper case. Any other class stays Plain.
    if (cls->proc == tarnelo::DialogWindowProc)
        w0.kind = tarnelo::WindowKind::Dialog;
    else if (cls->name == u"BUTTON")
        w0.kind = tarnelo::WindowKind::Button;
    else if (cls->name == u"EDIT")
        w0.kind = tarnelo::WindowKind::Edit;
    else if (cls->name == u"STATIC")
        w0.kind = tarnelo::WindowKind::Static;
    else if (cls->name == u"COMBOBOX")
        w0.kind = tarnelo::WindowKind::ComboBox;
    // A title given as a resource id leaves the text empty.
    w0.text = title && !IS_INTRESOURCE(title) ? title : u"";
    w0.style = style;
    w0.exStyle = exStyle;
    w0.instance = instance;
    if (style & WS_CHILD) {
        w0.parent = parent;
        // For a child, the menu argument is its control id. CW_USEDEFAULT in x also zeroes y, and
        // CW_USEDEFAULT in width also zeroes height.
        w0.id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    } else {
        // A top-level window's "parent" is its owner; ownership goes to the owner's top-level window.
        HWND owner = parent;
        // Walks up from the given window through child windows until it reaches a top-level one,
        // so a window created over a button is owned by the button's top-level window.
        while (Window* o = owner ? model.Find(owner) : nullptr) {
            if (!o->isChild()) break;
            owner = o->parent;
        }
        w0.owner = owner;
        // As with children, y and height follow x and width: CW_USEDEFAULT in x places the window
        // at (64, 64) whatever y says.
        if (x == CW_USEDEFAULT) {
            x = tarnelo::metrics::kDefaultX;
            y = tarnelo::metrics::kDefaultY;
        }
        if (width == CW_USEDEFAULT) {
            width = tarnelo::metrics::kDefaultWidth;
            height = tarnelo::metrics::kDefaultHeight;
        }
        w0.menu = menu;
        // When no menu is passed, the class menu is loaded, from the class's instance if it has
        // one and from the creating instance otherwise.
        if (!menu && (cls->menuId || !cls->menuName.empty())) {
            LPCWSTR name = cls->menuId ? MAKEINTRESOURCEW(cls->menuId) : cls->menuName.c_str();
            w0.menu = LoadMenuW(cls->instance ? cls->instance : instance, name);
        }
    }
    // A negative width or height becomes zero.
    w0.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};

    // The window is live before WM_CREATE, so its procedure can use the handle, and the parent
    // lists it as its newest child.
    Window& w = model.AddWindow(std::move(window));
    HWND hwnd = w.handle;
    if (parentWindow) parentWindow->children.push_back(hwnd);
    model.presenter().WindowCreated(hwnd);

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = w.rect.right - w.rect.left;
    cs.cy = w.rect.bottom - w.rect.top;
    cs.x = w.rect.left;
    cs.y = w.rect.top;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = title;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    LRESULT created = SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // The window may have destroyed itself while handling its creation.
    Window* alive = model.Find(hwnd);
    if (!alive || alive->destroying) return nullptr;
    // A WM_CREATE result of -1 refuses creation: the window is destroyed and the caller gets null.
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A window created with WS_VISIBLE is marked for painting and announced only now, after
    // WM_CREATE has succeeded.
    if (alive->visible()) {
        alive->needsPaint = true;
        model.presenter().WindowChanged(hwnd, tarnelo::kChangeVisibility);
    }
    return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return FALSE;
    // The window is already being destroyed: a nested call, for example from a WM_DESTROY handler,
    // reports success and does nothing more.
    if (w->destroying) return TRUE;
    w->destroying = true;

    // Owned windows go first, then the window hears WM_DESTROY, then its children go.
    std::vector<HWND> owned;
    // Owned windows are gathered before any is destroyed, because each destruction changes the
    // z-order being walked.
    for (HWND top : model.zOrder())
        if (Window* o = model.Find(top); o && o->owner == hwnd) owned.push_back(top);
    for (HWND o : owned) DestroyWindow(o);

    // The window is hidden, and the presenter told, before WM_DESTROY is sent.
    if (w->visible()) {
        w->style &= ~WS_VISIBLE;
        model.presenter().WindowChanged(hwnd, tarnelo::kChangeVisibility);
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    w = model.Find(hwnd);
    // The list is copied because each child's destruction erases that child from this window's
    // children.
    std::vector<HWND> children = w->children;
    for (HWND c : children) DestroyWindow(c);

    model.presenter().WindowDestroyed(hwnd);
    w = model.Find(hwnd);
    // The window is unlinked from its parent and its menu bar freed, then focus is settled. Focus
    // left on a window that no longer exists is cleared first. If this window had the focus, a
    // destroyed child passes it to its parent and a top-level window leaves none.
    if (Window* parent = model.Find(w->parent)) std::erase(parent->children, hwnd);
    if (w->menu && !w->isChild()) model.DestroyMenuTree(w->menu);
    if (model.focus() && !model.Find(model.focus())) model.SetFocusWindow(nullptr);
    if (model.focus() == hwnd) model.SetFocusWindow(w->isChild() ? w->parent : nullptr);
    model.RemoveWindow(hwnd);
    return TRUE;
}

// A null handle is never a window.
BOOL WINAPI IsWindow(HWND hwnd) { return hwnd && UserModel::Get().Find(hwnd) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND hwnd) {
    UserModel& model = UserModel::Get();
    // A window is visible only if it and every ancestor up to its top-level window carry
    // WS_VISIBLE. An unknown handle gives FALSE.
    for (Window* w = model.Find(hwnd); w; w = w->isChild() ? model.Find(w->parent) : nullptr)
        if (!w->visible()) return FALSE;
    return model.Find(hwnd) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int show) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return FALSE;
    // Returns whether the window was visible before. Any show command other than SW_HIDE shows the
    // window and marks it for painting.
    BOOL wasVisible = w->visible() ? TRUE : FALSE;
    if (show == SW_HIDE) {
        w->style &= ~WS_VISIBLE;
    } else {
        w->style |= WS_VISIBLE;
        w->needsPaint = true;
        // A shown top-level window comes to the front. If it is enabled, it takes the focus unless
        // the focus is already on it or on one of its descendants.
        if (!w->isChild()) {
            model.BringToTop(hwnd);
            HWND focus = model.focus();
            bool focusInside = focus && (focus == hwnd || IsChild(hwnd, focus));
            if (w->enabled() && !focusInside) model.SetFocusWindow(hwnd);
        }
    }
    // The presenter hears only of a real change, so showing a visible window again sends nothing.
    if (wasVisible != (w->visible() ? TRUE : FALSE)) model.presenter().WindowChanged(hwnd, tarnelo::kChangeVisibility);
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w) return FALSE;
    // Paints at once through the window procedure, but only when a paint is pending and the
    // window's own WS_VISIBLE is set.
    if (w->needsPaint && w->visible()) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return FALSE;
    // The rectangle and erase flag are ignored: the whole window is marked and the presenter is
    // told.
    w->needsPaint = true;
    model.presenter().Invalidated(hwnd);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w || !ps) return nullptr;
    // Clearing needsPaint is what stops FindWindowToPaint and UpdateWindow from offering the
    // window again.
    w->needsPaint = false;
    *ps = PAINTSTRUCT{};
    // The model draws nothing itself: the device context only identifies the window being painted.
    ps->hdc = reinterpret_cast<HDC>(hwnd);
    SIZE size = tarnelo::ClientSize(*w);
    // The paint rectangle is always the whole client area.
    ps->rcPaint = RECT{0, 0, size.cx, size.cy};
    return ps->hdc;
}

// BeginPaint acquired nothing, so this only checks its arguments.
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) { return IsWindow(hwnd) && ps ? TRUE : FALSE; }

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Beginning and ending with nothing drawn means an unhandled WM_PAINT still clears the
            // pending paint.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETTEXT: {
            auto text = reinterpret_cast<LPCWSTR>(lParam);
            // A null text empties the window. Any whole-text selection is dropped.
            w->text = text ? text : u"";
            w->textSelected = false;
            w->caret = w->text.size();
            model.presenter().WindowChanged(hwnd, tarnelo::kChangeText);
            return TRUE;
        }
        case WM_GETTEXT: {
            auto buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer || wParam == 0) return 0;
            // wParam counts the terminating zero. For "Hello" with wParam 4, three characters and
            // a zero are copied and 3 is returned; wParam 0 or a null buffer copies nothing.
            size_t n = std::min<size_t>(w->text.size(), wParam - 1);
            std::copy_n(w->text.data(), n, buffer);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before the compare, so SC_CLOSE
            // becomes WM_CLOSE, which the program may handle or pass back here to destroy the
            // window.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        default: return 0;
    }
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return FALSE;
    RECT old = w->rect;
    // Moving keeps the old size, and sizing keeps the origin, which may just have changed. cx and
    // cy below zero become zero.
    if (!(flags & SWP_NOMOVE)) {
        LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        w->rect = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + std::max(cx, 0);
        w->rect.bottom = w->rect.top + std::max(cy, 0);
    }
    // Only HWND_TOP reorders, and only top-level windows.
    if (!(flags & SWP_NOZORDER) && !w->isChild() && insertAfter == HWND_TOP) model.BringToTop(hwnd);
    bool moved = old.left != w->rect.left || old.top != w->rect.top;
    bool sized = (old.right - old.left) != (w->rect.right - w->rect.left) ||
                 (old.bottom - old.top) != (w->rect.bottom - w->rect.top);
    unsigned changes = (moved || sized) ? unsigned{tarnelo::kChangeGeometry} : 0u;
    if ((flags & SWP_SHOWWINDOW) && !w->visible()) {
        w->style |= WS_VISIBLE;
        changes |= tarnelo::kChangeVisibility;
    }
    // A move alone needs no repaint; a size change or becoming visible does.
    if (sized || (changes & tarnelo::kChangeVisibility)) w->needsPaint = true;
    if (changes) model.presenter().WindowChanged(hwnd, changes);
    // WM_MOVE carries the rect's left and top, which are parent client coordinates for a child,
    // and is sent before WM_SIZE.
    if (moved) {
        SIZE origin{w->rect.left, w->rect.top};
        SendMessageW(hwnd, WM_MOVE, 0, MAKELONG(origin.cx, origin.cy));
    }
    // The WM_MOVE handler may have destroyed the window, so it is looked up again before WM_SIZE
    // reports the new client size.
    if (sized && model.Find(hwnd)) {
        SIZE client = tarnelo::ClientSize(*model.Find(hwnd));
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELONG(client.cx, client.cy));
    }
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // The move neither reorders nor activates the window; the repaint flag plays no part.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Client rectangles always start at (0, 0).
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w || !rect) return FALSE;
    SIZE size = tarnelo::ClientSize(*w);
    *rect = RECT{0, 0, size.cx, size.cy};
    return TRUE;
}

// Gives screen coordinates for any window, so a child's rect is shifted by its ancestors' client
// origins.
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w || !rect) return FALSE;
    POINT o = tarnelo::WindowScreenOrigin(*w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

// Grows a client rectangle by the same insets ClientInsets takes away. (0, 0, 640, 480) with
// WS_OVERLAPPEDWINDOW and a menu becomes (-8, -51, 648, 488), a 656 x 539 window.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    if (!rect) return FALSE;
    int frame = tarnelo::metrics::FrameWidth(style);
    rect->left -= frame;
    rect->right += frame;
    rect->bottom += frame;
    rect->top -= tarnelo::metrics::TopInset(style, menu != FALSE);
    return TRUE;
}

HWND WINAPI GetParent(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w) return nullptr;
    // Returns a child's parent, or a top-level window's owner.
    return w->isChild() ? w->parent : w->owner;
}

// Moves the window between parents' child lists without changing its style or stored rect, so the
// rect is then read in the new parent's client coordinates. A null newParent just unlinks the
// window. Returns the previous parent, which is null for a top-level window.
HWND WINAPI SetParent(HWND hwnd, HWND newParent) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    Window* p = newParent ? model.Find(newParent) : nullptr;
    if (!w || (newParent && !p)) return nullptr;
    HWND old = w->parent;
    if (Window* op = model.Find(old)) std::erase(op->children, hwnd);
    w->parent = newParent;
    if (p) p->children.push_back(hwnd);
    model.presenter().WindowChanged(hwnd, tarnelo::kChangeGeometry);
    return old;
}

// Walks up through child windows only, so a top-level window's owner never counts and a window is
// not its own child.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
    UserModel& model = UserModel::Get();
    for (Window* w = model.Find(hwnd); w && w->isChild(); w = model.Find(w->parent))
        if (w->parent == parent) return TRUE;
    return FALSE;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return FALSE;
    // Returns whether the window was disabled before. The presenter hears only of a change.
    BOOL wasDisabled = w->enabled() ? FALSE : TRUE;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (wasDisabled != (w->enabled() ? FALSE : TRUE)) model.presenter().WindowChanged(hwnd, tarnelo::kChangeEnabled);
    return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    return w && w->enabled() ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND hwnd) {
    UserModel& model = UserModel::Get();
    // A null handle clears the focus, and a dead handle fails without change. Setting the focus
    // where it already is sends nothing.
    if (hwnd && !model.Find(hwnd)) return nullptr;
    HWND old = model.focus();
    if (old == hwnd) return old;
    // WM_KILLFOCUS goes to the old window before the focus moves and WM_SETFOCUS to the new one
    // after; each message names the other window.
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    model.SetFocusWindow(hwnd);
    if (hwnd) {
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        model.presenter().WindowChanged(hwnd, tarnelo::kChangeFocus);
    }
    return old;
}

HWND WINAPI GetFocus() { return UserModel::Get().focus(); }

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
    // Goes through WM_SETTEXT so the window procedure sees the change; DefWindowProcW holds the
    // default handling.
    return IsWindow(hwnd) ? static_cast<BOOL>(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)))
                          : FALSE;
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR text, int max) {
    if (!IsWindow(hwnd) || max <= 0) return 0;
    // max counts the terminating zero, as WM_GETTEXT does.
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w) return 0;
    switch (index) {
        // The style goes through LONG, so a style with WS_POPUP (the top bit) comes back negative
        // where LONG_PTR is 64 bits wide.
        case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
        case GWLP_USERDATA: return w->userData;
        case GWLP_ID: return w->id;
        default: return 0;
    }
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return 0;
    // The old value is read before the change, so the caller gets what was there. An unsupported
    // index returns 0 and changes nothing.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
        case GWL_STYLE:
            w->style = static_cast<DWORD>(value);
            // Style bits decide both visibility and frame size, so the presenter is told of both.
            // The extended style, user data and id change without any notice.
            model.presenter().WindowChanged(hwnd, tarnelo::kChangeVisibility | tarnelo::kChangeGeometry);
            break;
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
        case GWLP_USERDATA: w->userData = value; break;
        case GWLP_ID: w->id = static_cast<int>(value); break;
        default: return 0;
    }
    return old;
}
