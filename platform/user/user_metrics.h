// The fixed sizes of window decoration and dialog units that every presenter and AdjustWindowRect agree on.
// Presenters draw their own frames, so the model uses these documented figures rather than asking a
// window manager; a program that sizes its window with AdjustWindowRect then gets exactly the client
// area it asked for.
#ifndef TARNELO_PLATFORM_USER_METRICS_H
#define TARNELO_PLATFORM_USER_METRICS_H

#include <windows.h>

namespace tarnelo::metrics {

constexpr int kSizingFrame = 8;  // each side of a WS_THICKFRAME window
constexpr int kDialogFrame = 3;  // each side of a caption or WS_DLGFRAME window without WS_THICKFRAME
constexpr int kBorder = 1;       // each side of a WS_BORDER window without a caption
constexpr int kCaption = 23;     // title bar height of a WS_CAPTION window
constexpr int kMenuBar = 20;     // one row of menu bar

// Where CW_USEDEFAULT puts and sizes a top-level window.
constexpr int kDefaultX = 64;
constexpr int kDefaultY = 64;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// Dialog base units (pixels per 4 horizontal and per 8 vertical dialog units) of an 8-point template
// font; other point sizes scale linearly. A template without a font uses the system font's 8 x 16.
constexpr int kDialogBaseX8pt = 6;
constexpr int kDialogBaseY8pt = 13;
constexpr int kSystemBaseX = 8;
constexpr int kSystemBaseY = 16;

// Width of the frame on one side and the height above the client area, for a style.
int FrameWidth(DWORD style);
int TopInset(DWORD style, bool menu);

}  // namespace tarnelo::metrics

#endif
