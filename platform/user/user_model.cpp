/*
 * Keeps the process-wide registry behind the USER functions: classes keyed by their
 * ASCII-uppercased name, windows, top-level z-order, focus, menu trees, accelerator tables, video
 * surfaces, key state and the presenter. Window, menu and accelerator handles come from counters
 * that only grow and that Reset leaves alone, so a handle dropped by RemoveWindow, DestroyMenuTree
 * or Reset never names a later object. WakePresenter goes through an atomic copy of the presenter
 * pointer, which SetPresenter and Reset keep in step with the owned one. Reset clears everything
 * except the built-in dialog and control classes that Get registers.
 */
#include "user/user_model.h"

#include <algorithm>

#include "log.h"
#include "user/in_memory_presenter.h"
#include "user/video_surface.h"

namespace tarnelo {
namespace {

// Uppercases only a-z, so "button" and "Button" both become "BUTTON"; every other character,
// non-ASCII letters included, passes through unchanged.
std::u16string Folded(LPCWSTR name) {
    std::u16string s;
    for (; *name; ++name) s.push_back(*name >= u'a' && *name <= u'z' ? *name - u'a' + u'A' : *name);
    return s;
}

// One WNDCLASSEXW is reused: only the procedure and the name change between the dialog class and
// the four control classes.
void AddBuiltInClasses(UserModel& model) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DialogWindowProc;
    wc.lpszClassName = u"#32770";
    model.AddClass(wc);
    wc.lpfnWndProc = ControlWindowProc;
    for (LPCWSTR name : {u"BUTTON", u"EDIT", u"STATIC", u"COMBOBOX"}) {
        wc.lpszClassName = name;
        model.AddClass(wc);
    }
}

}  // namespace

// Built on the first call and never deleted. The built-in classes are registered before any caller
// gets the reference, so they take the first atoms: #32770 gets 0xC000, then BUTTON 0xC001, and so
// on.
UserModel& UserModel::Get() {
    static UserModel* model = [] {
        auto* m = new UserModel();
        AddBuiltInClasses(*m);
        return m;
    }();
    return *model;
}

UserModel::UserModel() = default;

// A repeat from the same thread is silent. A different thread is logged but still replaces the
// recorded one.
void UserModel::SetGuiThread() {
    std::thread::id current = guiThread_.load();
    if (current != std::thread::id() && current != std::this_thread::get_id())
        TLOG_ERROR("user", "the GUI thread is named a second time, by another thread");
    guiThread_.store(std::this_thread::get_id());
}

// Returns 0 for a null name, a name given as an atom, or a missing procedure. A name that folds to
// one already present also returns 0, and the first class is kept. A menu name given as
// MAKEINTRESOURCE is kept as menuId; a string is kept as menuName.
ATOM UserModel::AddClass(const WNDCLASSEXW& wc) {
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc) {
        TLOG_ERROR("user", "RegisterClassExW: a class needs a name and a window procedure");
        return 0;
    }
    std::u16string key = Folded(wc.lpszClassName);
    if (classes_.count(key)) {
        TLOG_INFO("user", "RegisterClassExW: class already registered");
        return 0;
    }
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc.lpszClassName;
    cls->atom = nextAtom_++;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->iconSmall = wc.hIconSm;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    if (wc.lpszMenuName && IS_INTRESOURCE(wc.lpszMenuName))
        cls->menuId = LOWORD(reinterpret_cast<ULONG_PTR>(wc.lpszMenuName));
    else if (wc.lpszMenuName)
        cls->menuName = wc.lpszMenuName;
    ATOM atom = cls->atom;
    classes_[key] = std::move(cls);
    return atom;
}

// An atom is found by a linear scan over every class. A string is found by its folded form, so the
// lookup ignores ASCII case.
const WindowClass* UserModel::FindClass(LPCWSTR nameOrAtom) const {
    if (!nameOrAtom) return nullptr;
    if (IS_INTRESOURCE(nameOrAtom)) {
        ATOM atom = LOWORD(reinterpret_cast<ULONG_PTR>(nameOrAtom));
        for (const auto& [key, cls] : classes_)
            if (cls->atom == atom) return cls.get();
        return nullptr;
    }
    auto it = classes_.find(Folded(nameOrAtom));
    return it == classes_.end() ? nullptr : it->second.get();
}

Window* UserModel::Find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second.get();
}

// Handles step by 16 from 0x10000: the first window gets 0x10010, the second 0x10020. Only
// top-level windows enter the z-order, and they enter at the front.
Window& UserModel::AddWindow(std::unique_ptr<Window> window) {
    // Handles are never reused, so a stale handle stays invalid.
    window->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000 + 16 * ++nextWindow_));
    Window& w = *window;
    if (!w.isChild()) zOrder_.insert(zOrder_.begin(), w.handle);
    windows_[w.handle] = std::move(window);
    return w;
}

// Clears the z-order entry, the focus and the surface before freeing the Window, so no member
// still names the freed object.
void UserModel::RemoveWindow(HWND hwnd) {
    std::erase(zOrder_, hwnd);
    if (focus_ == hwnd) focus_ = nullptr;
    surfaces_.erase(hwnd);
    windows_.erase(hwnd);
}

// Children are not in the z-order, so a child's handle changes nothing.
void UserModel::BringToTop(HWND hwnd) {
    auto it = std::find(zOrder_.begin(), zOrder_.end(), hwnd);
    if (it == zOrder_.end()) return;
    zOrder_.erase(it);
    zOrder_.insert(zOrder_.begin(), hwnd);
}

// Skips windows being destroyed and windows that are hidden themselves or under a hidden ancestor.
// Returns the first remaining window with needsPaint that the map walk meets.
HWND UserModel::FindWindowToPaint() {
    for (auto& [hwnd, w] : windows_)
        if (w->needsPaint && !w->destroying && IsWindowVisible(hwnd)) return hwnd;
    return nullptr;
}

void UserModel::SetFocusWindow(HWND hwnd) { focus_ = hwnd; }

HMENU UserModel::NewMenuHandle() { return reinterpret_cast<HMENU>(static_cast<uintptr_t>(0x20000 + 16 * ++nextMenu_)); }

// Every menu in the tree is registered by handle, so FindMenu reaches submenus, but only the root
// is owned. The raw pointers in menus_ stay valid while the root stays in menuRoots_.
HMENU UserModel::AddMenu(std::unique_ptr<Menu> root) {
    std::vector<Menu*> all;
    root->Collect(all);
    for (Menu* m : all) menus_[m->handle()] = m;
    HMENU handle = root->handle();
    menuRoots_[handle] = std::move(root);
    return handle;
}

Menu* UserModel::FindMenu(HMENU menu) {
    auto it = menus_.find(menu);
    return it == menus_.end() ? nullptr : it->second;
}

// Only a root handle does anything: a submenu handle is not in menuRoots_, so the call returns
// without change. Every handle in the tree is forgotten before the root is freed.
void UserModel::DestroyMenuTree(HMENU root) {
    auto it = menuRoots_.find(root);
    if (it == menuRoots_.end()) return;
    std::vector<Menu*> all;
    it->second->Collect(all);
    for (Menu* m : all) menus_.erase(m->handle());
    menuRoots_.erase(it);
}

HACCEL UserModel::AddAccelerators(std::vector<ACCEL> table) {
    HACCEL handle = reinterpret_cast<HACCEL>(static_cast<uintptr_t>(0x30000 + 16 * ++nextAccel_));
    accelerators_[handle] = std::move(table);
    return handle;
}

const std::vector<ACCEL>* UserModel::FindAccelerators(HACCEL accel) const {
    auto it = accelerators_.find(accel);
    return it == accelerators_.end() ? nullptr : &it->second;
}

// Returns null for a handle that is not a live window. The surface is made on the first request,
// and the presenter hears of it that once. RemoveWindow drops the model's reference.
std::shared_ptr<VideoSurface> UserModel::SurfaceFor(HWND hwnd) {
    if (!Find(hwnd)) return nullptr;
    auto& surface = surfaces_[hwnd];
    if (!surface) {
        surface = std::make_shared<VideoSurface>();
        presenter().SurfaceAttached(hwnd, surface);
    }
    return surface;
}

Presenter& UserModel::presenter() {
    // The in-memory presenter is installed lazily, so callers always get one.
    if (!presenter_) SetPresenter(std::make_unique<InMemoryPresenter>());
    return *presenter_;
}

void UserModel::SetPresenter(std::unique_ptr<Presenter> presenter) {
    // The atomic copy that WakePresenter reads from other threads is updated together with the
    // owned presenter.
    livePresenter_.store(presenter.get());
    presenter_ = std::move(presenter);
}

void UserModel::WakePresenter() {
    if (Presenter* p = livePresenter_.load()) p->Wake();
}

void UserModel::NoteKeyboardMessage(const MSG& msg) {
    // Virtual keys of 256 or more are ignored. Only key-down and key-up messages change the table.
    if (msg.wParam >= keysDown_.size()) return;
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: keysDown_[msg.wParam] = true; break;
        case WM_KEYUP:
        case WM_SYSKEYUP: keysDown_[msg.wParam] = false; break;
        default: break;
    }
}

void UserModel::Reset() {
    // Listeners are cleared first. SetListener waits for any listener running on a streaming
    // thread, so no listener is left running or called again from these surfaces.
    for (auto& [hwnd, surface] : surfaces_) surface->SetListener(nullptr);
    surfaces_.clear();
    windows_.clear();
    zOrder_.clear();
    focus_ = nullptr;
    menuRoots_.clear();
    menus_.clear();
    accelerators_.clear();
    queue_.Clear();
    keysDown_.fill(false);
    modalDepth = 0;
    queueBroken = false;
    // Classes are told apart by procedure: those using the built-in dialog or control procedure
    // stay, and every other class is dropped. The atom counter is not reset, so classes registered
    // later get fresh atoms.
    std::erase_if(classes_, [](const auto& entry) {
        return entry.second->proc != DialogWindowProc && entry.second->proc != ControlWindowProc;
    });
    livePresenter_.store(nullptr);
    presenter_.reset();
}

}  // namespace tarnelo
