// The menu's commands and the check marks and availability of the capture items.
#include "camera/snapshot_name.h"
#include "shell/shell.h"
#include "resource.h"

void UpdateCaptureMenu(HMENU menu, CameraContext* context) {
    if (menu == NULL || context == NULL) return;
    int previewOn = context->previewOn;
    int recording = context->recording;
    CheckMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | (previewOn ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | (recording ? MF_DISABLED : MF_ENABLED));
    CheckMenuItem(menu, CMD_CAPTURE_VIDEO, MF_BYCOMMAND | (recording ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu, CMD_CAPTURE_VIDEO, MF_BYCOMMAND | (previewOn ? MF_ENABLED : MF_DISABLED));
    EnableMenuItem(menu, CMD_SNAP, MF_BYCOMMAND | (previewOn && !recording ? MF_ENABLED : MF_DISABLED));
}

static void OnPreview(HWND window, CameraContext* context) {
    context->previewOn = !context->previewOn;
    if (context->previewOn) {
        if (RunGraph(context)) {
            context->grabberWanted = 1;
            UpdateCaptureMenu(GetMenu(window), context);
            return;
        }
        MessageBoxW(window, TEXT("Start capture failed.\nPress OK to exit program."), TEXT("Start Capture Failed!"),
                    MB_OK);
        StopGraph(context);
        ReleaseAll(context);
        PostQuitMessage(0);
        return;
    }
    if (StopGraph(context)) {
        context->grabberWanted = 0;
        UpdateCaptureMenu(GetMenu(window), context);
        return;
    }
    MessageBoxW(window, TEXT("Stop capture failed.\nPress OK to exit program."), TEXT("Start Capture Failed!"), MB_OK);
    ReleaseAll(context);
    PostQuitMessage(0);
}

static void OnCaptureVideo(HWND window, CameraContext* context) {
    if (context->recording == 0) {
        context->captureMode = 1;
        context->recording = 1;
        context->grabberWanted = 0;
        StopGraph(context);
        ReleaseGraph(context);
        if (BuildCaptureGraph(context, window) == GraphOkNoEncoder) {
            MessageBoxW(window,
                        TEXT("MPEG Encoder Initial Failed.\nVideo will be saved as AVI format and the file size will be "
                             "very large."),
                        TEXT("MPEG Encoder Not Initialed."), MB_OK);
        }
        RunGraph(context);
        UpdateCaptureMenu(GetMenu(window), context);
        return;
    }
    context->captureMode = 0;
    context->recording = 0;
    context->grabberWanted = 1;
    StopGraph(context);
    ReleaseGraph(context);
    BuildCaptureGraph(context, window);
    if (context->previewOn == 1) RunGraph(context);
    UpdateCaptureMenu(GetMenu(window), context);
}

static void OnSnap(HWND window, CameraContext* context) {
    if (context->grabberWanted != 1) return;
    WCHAR fileName[CAMERA_PATH_UNITS];
    // A name that does not fit stays empty: no file can be made under it, and no shortened name is used.
    FormatSnapFileName(context->snapPattern, context->snapCount, fileName, CAMERA_PATH_UNITS);
    if (SnapToBitmap(context, fileName) == 0) MessageBoxW(window, TEXT("Snap failed."), TEXT("Snap Failed!"), MB_OK);
    // Wraps instead of overflowing; the name then carries a minus sign.
    context->snapCount = (INT)((unsigned int)context->snapCount + 1u);
}

static void OpenDialog(HWND window, int id, DLGPROC procedure) {
    DialogBoxParamW(g_instance, MAKEINTRESOURCEW(id), window, procedure, 0);
}

LRESULT HandleCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CameraContext* context = &g_cameraContext;
    switch (LOWORD(wParam)) {
        case CMD_PREVIEW:
            OnPreview(window, context);
            return 0;
        case CMD_CAPTURE_VIDEO:
            OnCaptureVideo(window, context);
            return 0;
        case CMD_SNAP:
            OnSnap(window, context);
            return 0;
        case CMD_EXIT:
            StopGraph(context);
            ReleaseAll(context);
            DestroyWindow(window);
            return 0;
        case CMD_FILTER_SETTINGS:
            if (context->cameraReady == 1) ShowFilterProperties(context, window);
            return 0;
        case CMD_PIN_SETTINGS:
            if (context->cameraReady == 1) ShowPinProperties(context, window);
            return 0;
        case CMD_SET_FRAME_RATE:
            OpenDialog(window, DLG_FRAME_RATE, FrameRateDialogProc);
            return 0;
        case CMD_SET_VIDEO_PATH:
            OpenDialog(window, DLG_VIDEO_PATH, VideoPathDialogProc);
            return 0;
        case CMD_SET_SNAP_PATH:
            OpenDialog(window, DLG_SNAP_PATH, SnapPathDialogProc);
            return 0;
        case CMD_ABOUT:
            OpenDialog(window, DLG_ABOUT, AboutDialogProc);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}
