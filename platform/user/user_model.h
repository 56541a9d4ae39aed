// The one window model of the process: window classes, windows, menus, accelerator tables, the message
// queue and the presenter that shows them. It belongs to the GUI thread, which the program names at start-up
// (SetGuiThread); only queue(), WakePresenter(), OnGuiThread() and HasGuiThread() are for any thread.
#ifndef TARNELO_PLATFORM_USER_USER_MODEL_H
#define TARNELO_PLATFORM_USER_USER_MODEL_H

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "user/menu.h"
#include "user/message_queue.h"
#include "user/presenter.h"
#include "user/window.h"

namespace tarnelo {

class VideoSurface;

class UserModel {
public:
    static UserModel& Get();

    // The calling thread becomes the GUI thread: the one that owns every window and runs the message loop.
    // Once, at start-up, before any window and before another thread posts (main, a test program's main).
    void SetGuiThread();
    bool OnGuiThread() const { return HasGuiThread() && std::this_thread::get_id() == guiThread_.load(); }
    bool HasGuiThread() const { return guiThread_.load() != std::thread::id(); }

    // Window classes. Names compare without regard to ASCII case.
    ATOM AddClass(const WNDCLASSEXW& wc);
    const WindowClass* FindClass(LPCWSTR nameOrAtom) const;

    // Windows. Find gives null for a handle that is not a live window.
    Window* Find(HWND hwnd);
    Window& AddWindow(std::unique_ptr<Window> window);
    void RemoveWindow(HWND hwnd);
    // Top-level windows, topmost first.
    const std::vector<HWND>& zOrder() const { return zOrder_; }
    void BringToTop(HWND hwnd);
    // Windows that need WM_PAINT, oldest request first.
    HWND FindWindowToPaint();

    HWND focus() const { return focus_; }
    void SetFocusWindow(HWND hwnd);

    // Menus: the root is owned here, every menu in its tree is found by handle.
    HMENU NewMenuHandle();
    HMENU AddMenu(std::unique_ptr<Menu> root);
    Menu* FindMenu(HMENU menu);
    void DestroyMenuTree(HMENU root);

    HACCEL AddAccelerators(std::vector<ACCEL> table);
    const std::vector<ACCEL>* FindAccelerators(HACCEL accel) const;

    std::shared_ptr<VideoSurface> SurfaceFor(HWND hwnd);

    MessageQueue& queue() { return queue_; }

    // Which keys are down, as of the last keyboard message taken from the queue (GetKeyState).
    void NoteKeyboardMessage(const MSG& msg);
    bool KeyDown(UINT virtualKey) const { return virtualKey < keysDown_.size() && keysDown_[virtualKey]; }

    // The presenter is an InMemoryPresenter until another is installed.
    Presenter& presenter();
    void SetPresenter(std::unique_ptr<Presenter> presenter);
    void WakePresenter();

    int modalDepth = 0;
    // Tests: GetMessageW fails (-1) as on a queue that cannot be read. GUI thread.
    bool queueBroken = false;

    // Forgets every window, menu, table and message (without sending anything) and the classes the
    // program registered; the presenter goes back to the in-memory one. For tests.
    void Reset();

private:
    UserModel();

    std::atomic<std::thread::id> guiThread_{};
    std::map<std::u16string, std::unique_ptr<WindowClass>> classes_;
    ATOM nextAtom_ = 0xC000;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows_;
    uintptr_t nextWindow_ = 0;
    std::vector<HWND> zOrder_;
    HWND focus_ = nullptr;
    std::map<HMENU, std::unique_ptr<Menu>> menuRoots_;
    std::unordered_map<HMENU, Menu*> menus_;
    uintptr_t nextMenu_ = 0;
    std::map<HACCEL, std::vector<ACCEL>> accelerators_;
    uintptr_t nextAccel_ = 0;
    std::unordered_map<HWND, std::shared_ptr<VideoSurface>> surfaces_;
    MessageQueue queue_;
    std::array<bool, 256> keysDown_{};
    std::unique_ptr<Presenter> presenter_;
    std::atomic<Presenter*> livePresenter_{nullptr};
};

// Built-in window procedures of the dialog manager's windows.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace tarnelo

#endif
