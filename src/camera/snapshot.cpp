// The grabber's latest frame, unchanged, as an uncompressed BMP file.
#include <stdlib.h>

#include "camera/camera_context.h"
#include "camera/output_files.h"
#include "camera/snapshot_name.h"

int FormatSnapFileName(LPCWSTR pattern, INT count, WCHAR* name, int nameUnits) {
    // Counted as unsigned so that the most negative counter has a magnitude too.
    WCHAR reversed[16];
    int digitCount = 0;
    unsigned int magnitude = count < 0 ? 0u - (unsigned int)count : (unsigned int)count;
    do {
        reversed[digitCount++] = (WCHAR)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (count < 0) reversed[digitCount++] = '-';
    WCHAR digits[16];
    for (int d = 0; d < digitCount; ++d) digits[d] = reversed[digitCount - 1 - d];

    int length = 0;
    for (int i = 0; pattern[i] != 0; ++i) {
        const WCHAR* piece = &pattern[i];
        int pieceLength = 1;
        if (pattern[i] == '%' && pattern[i + 1] == 'd') {
            piece = digits;
            pieceLength = digitCount;
            ++i;
        }
        if (length + pieceLength > nameUnits - 1) {
            name[0] = 0;
            return 0;
        }
        for (int c = 0; c < pieceLength; ++c) name[length++] = piece[c];
    }
    name[length] = 0;
    return 1;
}

HRESULT WriteBitmapFile(LPCWSTR fileName, DWORD pixelBytes, const BITMAPINFOHEADER* header, const BYTE* pixels) {
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());

    BITMAPFILEHEADER fileHeader;
    ZeroMemory(&fileHeader, sizeof(fileHeader));
    fileHeader.bfType = 0x4D42;
    fileHeader.bfSize = pixelBytes + sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    fileHeader.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);

    const void* parts[3] = {&fileHeader, header, pixels};
    DWORD sizes[3] = {sizeof(BITMAPFILEHEADER), sizeof(BITMAPINFOHEADER), pixelBytes};
    for (int i = 0; i < 3; ++i) {
        DWORD written = 0;
        BOOL wrote = WriteFile(file, parts[i], sizes[i], &written, NULL);
        // A short write is a failed one: the header would promise bytes the file does not hold.
        if (!wrote || written != sizes[i]) {
            DWORD code = wrote ? ERROR_DISK_FULL : GetLastError();
            CloseHandle(file);
            return HRESULT_FROM_WIN32(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
        }
    }
    CloseHandle(file);
    return 0;
}

// The bytes a whole frame of this RGB format takes, rows padded to four bytes.
static DWORD FrameBytes(const BITMAPINFOHEADER* header) {
    if (header->biSizeImage != 0) return header->biSizeImage;
    LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    DWORD stride = (((DWORD)header->biWidth * header->biBitCount + 31) / 32) * 4;
    return stride * (DWORD)height;
}

// A name beside the snapshot for writing it before it is moved into place, taken exclusively.
static DWORD ReserveTemporaryName(LPCWSTR fileName, WCHAR* temporary) {
    WCHAR folderName[CAMERA_PATH_UNITS];
    lstrcpynW(folderName, fileName, CAMERA_PATH_UNITS);
    int end = lstrlenW(folderName);
    while (end > 0 && folderName[end - 1] != '\\' && folderName[end - 1] != '/') --end;
    static const WCHAR kTemporary[] = TEXT("~TarneloSnap.tmp");
    int units = (int)(sizeof(kTemporary) / sizeof(kTemporary[0]));
    if (end + units > CAMERA_PATH_UNITS) return ERROR_FILENAME_EXCED_RANGE;
    for (int i = 0; i < units; ++i) folderName[end + i] = kTemporary[i];
    return ReserveFreeFileName(folderName, temporary, CAMERA_PATH_UNITS);
}

// Writes the frame under a temporary name and moves it into place, so that the snapshot's name only ever
// holds a complete picture and never replaces a file that is already there.
static HRESULT WriteSnapshotFile(LPCWSTR fileName, DWORD pixelBytes, const BITMAPINFOHEADER* header,
                                 const BYTE* pixels) {
    WCHAR temporary[CAMERA_PATH_UNITS];
    DWORD reserved = ReserveTemporaryName(fileName, temporary);
    if (reserved != ERROR_SUCCESS) return HRESULT_FROM_WIN32(reserved);
    HRESULT result = WriteBitmapFile(temporary, pixelBytes, header, pixels);
    if (result == 0 && !MoveFileExW(temporary, fileName, 0)) result = HRESULT_FROM_WIN32(GetLastError());
    if (result != 0) DeleteFileW(temporary);
    return result;
}

int SnapToBitmap(CameraContext* context, LPCWSTR fileName, HRESULT* fileResult) {
    HRESULT ignored;
    if (fileResult == NULL) fileResult = &ignored;
    *fileResult = S_OK;
    if (context->grabber == NULL || context->grabFormat == NULL) return 0;
    const BITMAPINFOHEADER* header = &context->grabFormat->bmiHeader;
    // Until a whole frame has arrived there is no picture to write; headers alone would pass for one.
    HRESULT notReady = HRESULT_FROM_WIN32(ERROR_NOT_READY);
    long size = 0;
    if (context->grabber->GetCurrentBuffer(&size, NULL) != S_OK || size <= 0 || (DWORD)size < FrameBytes(header)) {
        *fileResult = notReady;
        return 1;
    }
    BYTE* pixels = (BYTE*)malloc((size_t)size);
    if (pixels == NULL) {
        *fileResult = E_OUTOFMEMORY;
        return 1;
    }
    long allocated = size;
    // The buffer may have changed size in between; only a whole frame that fits is written.
    if (context->grabber->GetCurrentBuffer(&size, (long*)pixels) != S_OK || size > allocated ||
        size <= 0 || (DWORD)size < FrameBytes(header)) {
        *fileResult = notReady;
    } else {
        *fileResult = WriteSnapshotFile(fileName, (DWORD)size, header, pixels);
    }
    free(pixels);
    return 1;
}
