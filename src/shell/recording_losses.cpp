// Frames the camera lost over a recording, told when it stops: a take that silently holds half the frames
// it should looks like a working recording until someone plays it.
#include "shell/shell.h"

// Losses up to this share of the frames are a busy bus's hiccups, not worth a message.
#define TOLERATED_LOST_PERCENT 2

int CountLostFrames(CameraContext* context, long* lost, long* sent) {
    IAMDroppedFrames* counts = NULL;
    if (context->camera == NULL || FAILED(context->camera->QueryInterface(IID_IAMDroppedFrames, (void**)&counts)) ||
        counts == NULL)
        return 0;
    long kept = 0;
    int known = SUCCEEDED(counts->GetNumDropped(lost)) && SUCCEEDED(counts->GetNumNotDropped(&kept));
    counts->Release();
    counts = NULL;
    *sent = *lost + kept;
    return known;
}

void TellLostFrames(HWND window, LPCWSTR path, long lost, long sent) {
    if (lost <= 0 || (double)lost * 100 <= (double)sent * TOLERATED_LOST_PERCENT) return;
    WCHAR text[3 * CAMERA_PATH_UNITS];
    wsprintfW(text,
              TEXT("The recording is kept, but %ld of the camera's %ld frames did not reach it: the computer or the "
                   "camera's connection could not keep up at this size and rate.\n%s"),
              lost, sent, path);
    MessageBoxW(window, text, TEXT("Capture Video Failed!"), MB_OK);
}
