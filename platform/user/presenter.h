// What makes the window model visible (or keeps it in memory) and brings the user's input back to it.
// The model calls every function on the GUI thread except Wake. Handles passed in are valid during the call.
#ifndef TARNELO_PLATFORM_USER_PRESENTER_H
#define TARNELO_PLATFORM_USER_PRESENTER_H

#include <memory>

#include <windows.h>

namespace tarnelo {

class VideoSurface;

enum WindowChange : unsigned {
    kChangeGeometry = 1u << 0,
    kChangeVisibility = 1u << 1,
    kChangeText = 1u << 2,
    kChangeEnabled = 1u << 3,
    kChangeFocus = 1u << 4,
    kChangeMenu = 1u << 5,       // the window's menu bar was replaced
    kChangeItems = 1u << 6,      // a combo box's list or its chosen item
    kChangeSelection = 1u << 7,  // an edit's selected text
    kChangeCheck = 1u << 8,      // a check box's state
};

class Presenter {
public:
    virtual ~Presenter() = default;

    virtual void WindowCreated(HWND hwnd) {}
    // Before the model forgets the window; children are reported before their parent.
    virtual void WindowDestroyed(HWND hwnd) {}
    virtual void WindowChanged(HWND hwnd, unsigned changes) {}
    // A check or enable state of an item in this menu tree changed.
    virtual void MenuChanged(HMENU menu) {}
    // The window's area needs drawing again (InvalidateRect).
    virtual void Invalidated(HWND hwnd) {}
    // A video renderer attached its surface to this window.
    virtual void SurfaceAttached(HWND hwnd, const std::shared_ptr<VideoSurface>& surface) {}
    // A modal dialog or message box opens and closes; its owner is disabled meanwhile.
    virtual void ModalStarted(HWND dialog) {}
    virtual void ModalEnded(HWND dialog) {}

    // Returns when input or a posted message may be waiting; the caller looks again.
    virtual void WaitForInput() = 0;
    // Any thread. Makes a WaitForInput in progress return.
    virtual void Wake() = 0;
};

}  // namespace tarnelo

#endif
