// The menu's commands and the check marks and availability of the capture items.
#include "camera/output_files.h"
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

// The preview could not run again: Preview is off, as the menu shows.
static void ShowPreviewOff(HWND window, CameraContext* context) {
    context->previewOn = 0;
    UpdateCaptureMenu(GetMenu(window), context);
}

// Why the preview could not run again; Preview is already shown off.
static void TellPreviewStopped(HWND window, HRESULT runResult) {
    ShowFailure(window, TEXT("Start Capture Failed!"), TEXT("Start capture failed."), RunFailureError(runResult));
}

// Back to the preview graph with the grabber, running while Preview is on. Returns what running it said
// (S_OK when it was not run); when it would not run, Preview is shown off.
static HRESULT ReturnToPreview(HWND window, CameraContext* context) {
    context->captureMode = 0;
    context->recording = 0;
    context->grabberWanted = 1;
    StopGraph(context);
    ReleaseGraph(context);
    BuildCaptureGraph(context, window);
    HRESULT ran = S_OK;
    if (context->previewOn == 1) RunGraph(context, &ran);
    if (FAILED(ran)) context->previewOn = 0;
    UpdateCaptureMenu(GetMenu(window), context);
    return ran;
}

// The user stops the recording: the frames the camera lost over it are counted once the graph has stopped,
// and told once the preview is back.
static void StopRecording(HWND window, CameraContext* context) {
    StopGraph(context);
    long lost = 0;
    long sent = 0;
    int counted = CountLostFrames(context, &lost, &sent);
    WCHAR recordedPath[CAMERA_PATH_UNITS];
    lstrcpynW(recordedPath, context->recordingPath, CAMERA_PATH_UNITS);
    HRESULT previewRan = ReturnToPreview(window, context);
    if (counted) TellLostFrames(window, recordedPath, lost, sent);
    if (FAILED(previewRan)) TellPreviewStopped(window, previewRan);
}

// The recording cannot go on: the preview comes back, then one message says which file and why. A file
// that the failed build made but no graph ever wrote is removed, so that no empty file is left behind.
static void AbandonRecording(HWND window, CameraContext* context, LPCWSTR lead, DWORD error, int discardFile) {
    WCHAR path[CAMERA_PATH_UNITS];
    lstrcpynW(path, context->recordingPath[0] != 0 ? context->recordingPath : context->videoPath, CAMERA_PATH_UNITS);
    HRESULT previewRan = ReturnToPreview(window, context);
    if (discardFile && path[0] != 0) DeleteFileW(path);
    ShowFileFailure(window, TEXT("Capture Video Failed!"), lead, path, error);
    // A camera that went away cannot show a preview either; the message has just said it is gone.
    if (FAILED(previewRan) && error != ERROR_DEVICE_NOT_CONNECTED) TellPreviewStopped(window, previewRan);
}

// After a build for recording that gave no usable file branch.
static void AbandonUnbuiltRecording(HWND window, CameraContext* context) {
    int reserved = context->recordingError == ERROR_SUCCESS && context->recordingPath[0] != 0;
    // Without a file error the stream itself could not be routed into the file.
    DWORD error = context->recordingError != ERROR_SUCCESS ? context->recordingError : ERROR_NOT_SUPPORTED;
    AbandonRecording(window, context, TEXT("Cannot record to this file:"), error, reserved);
}

// A recording graph that was built but would not run wrote nothing: its empty file goes.
static void AbandonUnstartedRecording(HWND window, CameraContext* context, HRESULT runResult) {
    AbandonRecording(window, context, TEXT("The recording could not start. Nothing was recorded in:"),
                     RunFailureError(runResult), 1);
}

static void OnCaptureVideo(HWND window, CameraContext* context) {
    if (context->recording == 0) {
        if (context->videoPath[0] == 0) {
            ShowFileFailure(window, TEXT("Capture Video Failed!"), TEXT("Cannot record:"), NULL, ERROR_SUCCESS);
            return;
        }
        context->captureMode = 1;
        context->recording = 1;
        context->grabberWanted = 0;
        StopGraph(context);
        ReleaseGraph(context);
        GraphResult result = BuildCaptureGraph(context, window);
        if (result != GraphOkEncoder && result != GraphOkNoEncoder) {
            AbandonUnbuiltRecording(window, context);
            return;
        }
        if (result == GraphOkNoEncoder) {
            MessageBoxW(
                window,
                TEXT("MPEG Encoder Initial Failed.\nVideo will be saved as AVI format and the file size will be "
                     "very large."),
                TEXT("MPEG Encoder Not Initialed."), MB_OK);
        }
        HRESULT ran = S_OK;
        if (!RunGraph(context, &ran)) {
            AbandonUnstartedRecording(window, context, ran);
            return;
        }
        UpdateCaptureMenu(GetMenu(window), context);
        return;
    }
    StopRecording(window, context);
}

static int GraphIsRunning(CameraContext* context) {
    IMediaControl* control = NULL;
    if (FAILED(context->graph->QueryInterface(IID_IMediaControl, (void**)&control)) || control == NULL) return 0;
    OAFilterState state = State_Stopped;
    HRESULT got = control->GetState(0, &state);
    control->Release();
    return SUCCEEDED(got) && state == State_Running;
}

// The graph's events: a recording whose file can no longer be written, or whose camera went away, ends
// with what it wrote so far finished, the preview comes back, and the user is told.
void HandleGraphEvents(HWND window, CameraContext* context) {
    if (context->graph == NULL) return;
    IMediaEventEx* events = NULL;
    if (FAILED(context->graph->QueryInterface(IID_IMediaEventEx, (void**)&events)) || events == NULL) return;
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    HRESULT failure = S_OK;
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        if (failure == S_OK && (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED))
            failure = FAILED((HRESULT)param1) ? (HRESULT)param1 : E_FAIL;
        else if (failure == S_OK && code == EC_DEVICE_LOST && param2 == 0)
            failure = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
        events->FreeEventParams(code, param1, param2);
    }
    events->Release();
    if (failure != S_OK && context->recording == 1)
        AbandonRecording(window, context, TEXT("Recording stopped. What was recorded until then is kept in:"),
                         Win32ErrorOf(failure), 0);
    // A graph that is not running failed to start: the command that ran it has told that already.
    else if (failure != S_OK && context->previewOn == 1 && GraphIsRunning(context))
        ShowPreviewFailure(window, Win32ErrorOf(failure));
}

static void OnPinSettings(HWND window, CameraContext* context) {
    GraphResult rebuilt = 0;
    HRESULT ran = S_OK;
    ShowPinProperties(context, window, &rebuilt, &ran);
    if (rebuilt == 0) return;  // the graph was left as it was
    int built = rebuilt == GraphOkEncoder || rebuilt == GraphOkNoEncoder;
    // The rebuild of a recording continues in a new file; when that cannot be made or started, recording ends.
    if (context->recording == 1 && !built) {
        AbandonUnbuiltRecording(window, context);
    } else if (context->recording == 1 && FAILED(ran)) {
        AbandonUnstartedRecording(window, context, ran);
    } else if (FAILED(ran)) {
        ShowPreviewOff(window, context);
        TellPreviewStopped(window, ran);
    }
}

// Whether the pattern numbers its snapshots.
static int PatternHasCounter(LPCWSTR pattern) {
    for (int i = 0; pattern[i] != 0; ++i)
        if (pattern[i] == '%' && pattern[i + 1] == 'd') return 1;
    return 0;
}

// The snapshot's name from the pattern and counter. A numbered pattern moves on past names already taken,
// so that a counter started again from 0 never replaces an earlier run's pictures; a pattern without %d
// names one file that each snapshot replaces. Returns 0, with name empty, when the name would not fit.
static int ChooseSnapFileName(CameraContext* context, WCHAR* name) {
    if (!FormatSnapFileName(context->snapPattern, context->snapCount, name, CAMERA_PATH_UNITS)) return 0;
    if (!PatternHasCounter(context->snapPattern)) return 1;
    while (FileNameIsTaken(name)) {
        context->snapCount = (INT)((unsigned int)context->snapCount + 1u);
        if (!FormatSnapFileName(context->snapPattern, context->snapCount, name, CAMERA_PATH_UNITS)) return 0;
    }
    return 1;
}

static void OnSnap(HWND window, CameraContext* context) {
    if (context->grabberWanted != 1) return;
    WCHAR fileName[CAMERA_PATH_UNITS];
    HRESULT fileResult = S_OK;
    int replace = !PatternHasCounter(context->snapPattern);
    if (!ChooseSnapFileName(context, fileName)) {
        ShowFileFailure(window, TEXT("Snap Failed!"), TEXT("Snap failed. Nothing was written to:"),
                        context->snapPattern, ERROR_FILENAME_EXCED_RANGE);
    } else if (SnapToBitmap(context, fileName, replace, &fileResult) == 0) {
        MessageBoxW(window, TEXT("Snap failed."), TEXT("Snap Failed!"), MB_OK);
    } else if (fileResult != S_OK) {
        ShowFileFailure(window, TEXT("Snap Failed!"), TEXT("Snap failed. Nothing was written to:"), fileName,
                        Win32ErrorOf(fileResult));
    }
    // Wraps instead of overflowing; the name then carries a minus sign.
    context->snapCount = (INT)((unsigned int)context->snapCount + 1u);
}

static void OpenDialog(HWND window, int id, DLGPROC procedure) {
    DialogBoxParamW(g_instance, MAKEINTRESOURCEW(id), window, procedure, 0);
}

LRESULT HandleCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CameraContext* context = &g_cameraContext;
    switch (LOWORD(wParam)) {
        case CMD_PREVIEW: OnPreview(window, context); return 0;
        case CMD_CAPTURE_VIDEO: OnCaptureVideo(window, context); return 0;
        case CMD_SNAP: OnSnap(window, context); return 0;
        case CMD_EXIT:
            StopGraph(context);
            ReleaseAll(context);
            DestroyWindow(window);
            return 0;
        case CMD_FILTER_SETTINGS:
            if (context->cameraReady == 1) ShowFilterProperties(context, window);
            return 0;
        case CMD_PIN_SETTINGS:
            if (context->cameraReady == 1) OnPinSettings(window, context);
            return 0;
        case CMD_SET_FRAME_RATE: OpenDialog(window, DLG_FRAME_RATE, FrameRateDialogProc); return 0;
        case CMD_SET_VIDEO_PATH: OpenDialog(window, DLG_VIDEO_PATH, VideoPathDialogProc); return 0;
        case CMD_SET_SNAP_PATH: OpenDialog(window, DLG_SNAP_PATH, SnapPathDialogProc); return 0;
        case CMD_ABOUT: OpenDialog(window, DLG_ABOUT, AboutDialogProc); return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}
