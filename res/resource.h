// Identifiers of the program's resources, commands and controls; read by the compiler and the
// resource compiler alike.
#ifndef TARNELO_RESOURCE_H
#define TARNELO_RESOURCE_H

// Strings
#define STR_TITLE 103
#define STR_CLASS 109

// Icons
#define ICON_LARGE 107
// winuser.h's ICON_SMALL (0, for WM_SETICON) gives way to the resource: include this after <windows.h>.
#undef ICON_SMALL
#define ICON_SMALL 108
// The About box's icon: the program's icon again, under the id its icon control names.
#define ICON_ABOUT 128

// Menu and accelerators
#define MENU_MAIN 109
#define ACCEL_MAIN 109

// Dialogs
#define DLG_ABOUT 103
#define DLG_FRAME_RATE 129
#define DLG_VIDEO_PATH 130
#define DLG_SNAP_PATH 131

// Commands
#define CMD_ABOUT 104
#define CMD_EXIT 105
#define CMD_PREVIEW 204
#define CMD_CAPTURE_VIDEO 205
#define CMD_SNAP 206
#define CMD_SET_FRAME_RATE 207
#define CMD_SET_VIDEO_PATH 208
#define CMD_SET_SNAP_PATH 209
#define CMD_PIN_SETTINGS 32780
#define CMD_FILTER_SETTINGS 32781

// Controls
#define BTN_FRAME_RATE_OK 1000
#define EDIT_FRAME_RATE 1001
#define EDIT_VIDEO_PATH 1002
#define TXT_VIDEO_PATH 1003
#define EDIT_SNAP_PATH 1004

#endif
