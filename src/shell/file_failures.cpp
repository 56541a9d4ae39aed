// Messages for files that could not be written: which file, and why in plain words.
#include "shell/shell.h"

// Room for a lead line, a whole path and a reason; Append cuts anything longer at the last unit
// instead of writing past the end.
#define FAILURE_TEXT_UNITS (3 * CAMERA_PATH_UNITS)

// Several codes share one sentence, and any code not listed gives NULL, so each caller supplies
// its own fallback: ShowPreviewFailure a fixed sentence, AppendReason the number itself.
static LPCWSTR DescribeWin32Error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY: return TEXT("The folder does not exist.");
        case ERROR_ACCESS_DENIED: return TEXT("Writing to that folder is not allowed.");
        case ERROR_WRITE_PROTECT: return TEXT("The disk is write-protected.");
        case ERROR_SHARING_VIOLATION: return TEXT("The file is in use by another program.");
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return TEXT("There is not enough free space on the disk.");
        case ERROR_FILE_TOO_LARGE: return TEXT("The file has reached the largest size the disk allows.");
        case ERROR_FILENAME_EXCED_RANGE: return TEXT("The path is too long.");
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return TEXT("A file of that name already exists.");
        case ERROR_FILE_INVALID:
            return TEXT("The file was deleted, or its folder removed, while it was being written.");
        // These codes carry camera meanings rather than disk ones; ERROR_OPERATION_ABORTED, for
        // example, is what RunFailureError returns for a graph that would not run without a Win32
        // code of its own.
        case ERROR_NOT_READY: return TEXT("No picture has come from the camera yet.");
        case ERROR_NOT_ENOUGH_MEMORY: return TEXT("There is not enough memory.");
        case ERROR_NOT_SUPPORTED: return TEXT("The camera's video could not be routed into the file.");
        case ERROR_DEVICE_NOT_CONNECTED: return TEXT("The camera was disconnected.");
        case ERROR_OPERATION_ABORTED: return TEXT("The camera's video could not be started.");
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE: return TEXT("The disk reported a write error.");
        default: return NULL;
    }
}

// Copies until the piece ends or only the terminator's slot is left, then terminates, so *length
// always indexes the terminator; callers start with text[0] = 0 and a length of 0.
static void Append(WCHAR* text, int* length, LPCWSTR piece) {
    for (int i = 0; piece[i] != 0 && *length < FAILURE_TEXT_UNITS - 1; ++i) text[(*length)++] = piece[i];
    text[*length] = 0;
}

// Three parts: a fixed first line, the reason or a stream-stopped fallback, and how to restart;
// the code itself is never shown here.
void ShowPreviewFailure(HWND owner, DWORD error) {
    WCHAR text[FAILURE_TEXT_UNITS];
    int length = 0;
    text[0] = 0;
    Append(text, &length, TEXT("The preview stopped.\n"));
    LPCWSTR reason = DescribeWin32Error(error);
    Append(text, &length, reason != NULL ? reason : TEXT("The camera stopped sending pictures."));
    Append(text, &length, TEXT("\nConnect the camera, then turn Preview off and on to start it again."));
    MessageBoxW(owner, text, TEXT("Preview Failed!"), MB_OK);
}

DWORD Win32ErrorOf(HRESULT result) {
    // Tested before the facility: E_OUTOFMEMORY is itself a Win32-facility HRESULT whose code has
    // no sentence, so it is turned into ERROR_NOT_ENOUGH_MEMORY. Other non-Win32 results become
    // ERROR_GEN_FAILURE, worded as a disk write error.
    if (result == E_OUTOFMEMORY) return ERROR_NOT_ENOUGH_MEMORY;
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return (DWORD)HRESULT_CODE(result);
    return ERROR_GEN_FAILURE;
}

DWORD RunFailureError(HRESULT result) {
    // For example, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) gives back ERROR_ACCESS_DENIED, worded
    // as writing not being allowed.
    if (HRESULT_FACILITY(result) == FACILITY_WIN32) return (DWORD)HRESULT_CODE(result);
    return result == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_OPERATION_ABORTED;
}

// The reason in words, or the code itself, so that it can be looked up.
static void AppendReason(WCHAR* text, int* length, DWORD error) {
    LPCWSTR reason = DescribeWin32Error(error);
    if (reason != NULL) {
        Append(text, length, reason);
        return;
    }
    // A DWORD has at most ten decimal digits, so 12 units are enough; do-while makes an error of 0
    // print "0" rather than nothing.
    WCHAR digits[12];
    int count = 0;
    DWORD rest = error;
    do {
        digits[count++] = (WCHAR)('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    WCHAR code[13];
    // The digits were produced lowest first; for 305 they are '5','0','3', reversed here into
    // "305".
    for (int i = 0; i < count; ++i) code[i] = digits[count - 1 - i];
    code[count] = 0;
    Append(text, length, TEXT("The system reported error "));
    Append(text, length, code);
    Append(text, length, TEXT("."));
}

void ShowFileFailure(HWND owner, LPCWSTR caption, LPCWSTR lead, LPCWSTR path, DWORD error) {
    WCHAR text[FAILURE_TEXT_UNITS];
    int length = 0;
    text[0] = 0;
    Append(text, &length, lead);
    Append(text, &length, TEXT("\n"));
    // With no path, the hint replaces both the path and the reason, and the error code is not
    // shown.
    if (path == NULL || path[0] == 0) {
        Append(text, &length, TEXT("No file path is set. Choose one from the Capture menu."));
    } else {
        Append(text, &length, path);
        Append(text, &length, TEXT("\n"));
        AppendReason(text, &length, error);
    }
    MessageBoxW(owner, text, caption, MB_OK);
}

// Same layout as ShowFileFailure without the path line: lead, newline, reason or number.
void ShowFailure(HWND owner, LPCWSTR caption, LPCWSTR lead, DWORD error) {
    WCHAR text[FAILURE_TEXT_UNITS];
    int length = 0;
    text[0] = 0;
    Append(text, &length, lead);
    Append(text, &length, TEXT("\n"));
    AppendReason(text, &length, error);
    MessageBoxW(owner, text, caption, MB_OK);
}
