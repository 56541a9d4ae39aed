// Where a window's client area lies, by the fixed metrics of user_metrics.h. GUI thread.
#ifndef TARNELO_PLATFORM_USER_WINDOW_GEOMETRY_H
#define TARNELO_PLATFORM_USER_WINDOW_GEOMETRY_H

#include "user/window.h"

namespace tarnelo {

// The client area inside the window rectangle, in the window's own coordinates (top-left of its frame).
RECT ClientInsets(const Window& w);
SIZE ClientSize(const Window& w);
// Screen position of the window's top-left corner and of its client area's top-left corner.
POINT WindowScreenOrigin(const Window& w);
POINT ClientScreenOrigin(const Window& w);
// The part of the window that can be seen, in screen coordinates: a child is clipped to its parent's
// client area, and that to its own parent's, up to the top-level window. Empty when nothing shows.
RECT VisibleScreenRect(HWND hwnd);

}  // namespace tarnelo

#endif
