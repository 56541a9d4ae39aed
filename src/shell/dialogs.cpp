// The frame-rate dialog, the two path dialogs and the About box.
#include <float.h>
#include <math.h>
#include <tchar.h>

#include "shell/shell.h"
#include "resource.h"

#define RATE_TEXT_UNITS 32
#define MESSAGE_UNITS 100

static void ShowFrameRate(HWND dialog) {
    float rate = GetFrameRate();
    if (rate < 0) {
        MessageBoxW(dialog, TEXT("Cannot Get FPS value."), TEXT("Acquire Value Failed"), MB_OK);
        EndDialog(dialog, 0);
    }
    WCHAR text[RATE_TEXT_UNITS];
    wsprintfW(text, TEXT("%d"), (int)rate);
    SetDlgItemTextW(dialog, EDIT_FRAME_RATE, text);
}

static void ApplyFrameRate(HWND dialog) {
    WCHAR text[RATE_TEXT_UNITS];
    ZeroMemory(text, sizeof(text));
    GetDlgItemTextW(dialog, EDIT_FRAME_RATE, text, RATE_TEXT_UNITS);
    double typed = _wtof(text);
    if (!(typed > 0)) {
        MessageBoxW(dialog, TEXT("Invalid FPS value."), TEXT("Invalid Value."), MB_OK);
        return;
    }
    // A value beyond the float range narrows to infinity rather than to an undefined float.
    float rate = typed > FLT_MAX ? INFINITY : (float)typed;
    if (SetFrameRate(rate) == 0) {
        MessageBoxW(dialog, TEXT("Set FPS Failed. If preview is on, please turn it off and try again."),
                    TEXT("Set Failed"), MB_OK);
        return;
    }
    float settled = GetFrameRate();
    if (settled >= 0 && (double)settled != typed) {
        WCHAR message[MESSAGE_UNITS];
        wsprintfW(message, TEXT("FPS Value Has Modified to %d Due to Camera Limitation."), (int)settled);
        MessageBoxW(dialog, message, TEXT("FPS Value Modified"), MB_OK);
    }
    EndDialog(dialog, 1);
}

INT_PTR CALLBACK FrameRateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ShowFrameRate(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        if (wParam == IDCANCEL)
            EndDialog(dialog, 1);
        else if (wParam == BTN_FRAME_RATE_OK)
            ApplyFrameRate(dialog);
    }
    return FALSE;
}

// A path that cannot work is refused with a message, and the dialog stays open: an empty one, or one that
// would be cut to fit. A snapshot pattern that fits also fits with the counter it starts again from (0); a
// count that later makes a name too long is reported by Snap, which writes nothing then.
static int PathIsUsable(HWND dialog, LPCWSTR text) {
    LPCWSTR problem = NULL;
    if (text[0] == 0)
        problem = TEXT("Please enter a path and file name.");
    else if (lstrlenW(text) > CAMERA_PATH_UNITS - 1)
        problem = TEXT("The path is too long: it can have at most 259 characters.");
    if (problem == NULL) return 1;
    MessageBoxW(dialog, problem, TEXT("Invalid Path"), MB_OK);
    return 0;
}

// Shared by the two path dialogs: the edit control shows the path; OK takes it when it can work.
static int HandlePathDialog(HWND dialog, UINT message, WPARAM wParam, int editId, WCHAR* path) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(dialog, editId, path);
    } else if (message == WM_COMMAND && wParam == IDOK) {
        // One unit more than a path may have, so that a longer text shows itself instead of being cut.
        WCHAR text[CAMERA_PATH_UNITS + 1];
        ZeroMemory(text, sizeof(text));
        GetDlgItemTextW(dialog, editId, text, CAMERA_PATH_UNITS + 1);
        if (!PathIsUsable(dialog, text)) return 0;
        CopyMemory(path, text, CAMERA_PATH_UNITS * sizeof(WCHAR));
        EndDialog(dialog, 1);
        return IDOK;
    } else if (message == WM_COMMAND && wParam == IDCANCEL) {
        EndDialog(dialog, 1);
    }
    return 0;
}

INT_PTR CALLBACK VideoPathDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    HandlePathDialog(dialog, message, wParam, EDIT_VIDEO_PATH, g_cameraContext.videoPath);
    return FALSE;
}

INT_PTR CALLBACK SnapPathDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandlePathDialog(dialog, message, wParam, EDIT_SNAP_PATH, g_cameraContext.snapPattern) == IDOK)
        g_cameraContext.snapCount = 0;
    return FALSE;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
