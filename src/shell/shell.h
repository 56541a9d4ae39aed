// The application shell: the main window, its commands and the dialogs.
#ifndef TARNELO_SHELL_H
#define TARNELO_SHELL_H

#include <windows.h>

#include "camera/camera_context.h"

#define SHELL_NAME_UNITS 100

extern HINSTANCE g_instance;
extern WCHAR g_windowTitle[SHELL_NAME_UNITS];
extern WCHAR g_windowClass[SHELL_NAME_UNITS];

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The WM_COMMAND handling of the main window.
LRESULT HandleCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void UpdateCaptureMenu(HMENU menu, CameraContext* context);
// WM_GRAPH_EVENT: takes every waiting event of the current graph.
void HandleGraphEvents(HWND window, CameraContext* context);

// A message box: the lead line, the file, then why it could not be written (a Win32 error code).
void ShowFileFailure(HWND owner, LPCWSTR caption, LPCWSTR lead, LPCWSTR path, DWORD error);
// The same without a file: the lead line, then why.
void ShowFailure(HWND owner, LPCWSTR caption, LPCWSTR lead, DWORD error);
DWORD Win32ErrorOf(HRESULT result);
// Why a graph would not run, as a Win32 error: the platform's own code when it gave one.
DWORD RunFailureError(HRESULT result);
// The camera's stream ended while it was previewed (pulled out, or not back where it can be found again).
void ShowPreviewFailure(HWND owner, DWORD error);
// After a recording stopped: the frames the camera lost and those it sent over the take (0 when it cannot
// say), and a message when it lost more than a small share of them.
int CountLostFrames(CameraContext* context, long* lost, long* sent);
void TellLostFrames(HWND window, LPCWSTR path, long lost, long sent);

INT_PTR CALLBACK FrameRateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK VideoPathDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SnapPathDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
