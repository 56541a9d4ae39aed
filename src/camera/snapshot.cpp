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

// Both headers and the pixels, each in one write, into a file open for writing.
static HRESULT WriteBitmapParts(HANDLE file, DWORD pixelBytes, const BITMAPINFOHEADER* header, const BYTE* pixels) {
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
            return HRESULT_FROM_WIN32(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
        }
    }
    return 0;
}

HRESULT WriteBitmapFile(LPCWSTR fileName, DWORD pixelBytes, const BITMAPINFOHEADER* header, const BYTE* pixels) {
    HANDLE file = CreateFileW(fileName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT result = WriteBitmapParts(file, pixelBytes, header, pixels);
    CloseHandle(file);
    return result;
}

// The bytes a whole frame of this RGB format takes, rows padded to four bytes.
static DWORD FrameBytes(const BITMAPINFOHEADER* header) {
    if (header->biSizeImage != 0) return header->biSizeImage;
    LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    DWORD stride = (((DWORD)header->biWidth * header->biBitCount + 31) / 32) * 4;
    return stride * (DWORD)height;
}

// A temporary file older than this was left by a snapshot that never finished (a crash): no snapshot
// takes so long to write.
#define STALE_TEMPORARY_SECONDS 60

static int IsStaleTemporary(LPCWSTR name) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(name, GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULONGLONG written = ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    ULONGLONG current = ((ULONGLONG)now.dwHighDateTime << 32) | now.dwLowDateTime;
    return current > written && current - written > (ULONGLONG)STALE_TEMPORARY_SECONDS * 10000000;
}

// Creates, exclusively and never through a link, a temporary file beside the snapshot, and names it in
// temporary. One left behind by an unfinished snapshot is removed and its name taken again, so that such
// files never pile up; one that another viewer is writing right now is left alone.
static HRESULT CreateTemporaryFile(LPCWSTR fileName, WCHAR* temporary, HANDLE* file) {
    *file = INVALID_HANDLE_VALUE;
    WCHAR base[CAMERA_PATH_UNITS];
    lstrcpynW(base, fileName, CAMERA_PATH_UNITS);
    int end = lstrlenW(base);
    while (end > 0 && base[end - 1] != '\\' && base[end - 1] != '/') --end;
    static const WCHAR kTemporary[] = TEXT("~TarneloSnap.tmp");
    int units = (int)(sizeof(kTemporary) / sizeof(kTemporary[0]));
    if (end + units > CAMERA_PATH_UNITS) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    for (int i = 0; i < units; ++i) base[end + i] = kTemporary[i];

    // Numbered names only while other viewers are writing into the same folder at the same moment.
    for (int number = 0; number < 100; ++number) {
        if (!MakeNumberedFileName(base, number, temporary, CAMERA_PATH_UNITS))
            return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        for (int attempt = 0; attempt < 2; ++attempt) {
            *file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
            if (*file != INVALID_HANDLE_VALUE) return S_OK;
            DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return HRESULT_FROM_WIN32(error);
            if (attempt > 0 || !IsStaleTemporary(temporary) || !DeleteFileW(temporary)) break;
        }
    }
    temporary[0] = 0;
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

// Writes the frame into a temporary file and moves it into place, so that the snapshot's name only ever
// holds a complete picture. replace: the name may already hold an earlier snapshot, which the new one
// replaces whole; otherwise a file already there is never replaced.
static HRESULT WriteSnapshotFile(LPCWSTR fileName, int replace, DWORD pixelBytes, const BITMAPINFOHEADER* header,
                                 const BYTE* pixels) {
    WCHAR temporary[CAMERA_PATH_UNITS];
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT result = CreateTemporaryFile(fileName, temporary, &file);
    if (result != S_OK) return result;
    result = WriteBitmapParts(file, pixelBytes, header, pixels);
    if (!CloseHandle(file) && result == 0) result = HRESULT_FROM_WIN32(GetLastError());
    if (result == 0 && !MoveFileExW(temporary, fileName, replace ? MOVEFILE_REPLACE_EXISTING : 0))
        result = HRESULT_FROM_WIN32(GetLastError());
    if (result != 0) DeleteFileW(temporary);
    return result;
}

int SnapToBitmap(CameraContext* context, LPCWSTR fileName, int replace, HRESULT* fileResult) {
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
    if (context->grabber->GetCurrentBuffer(&size, (long*)pixels) != S_OK || size > allocated || size <= 0 ||
        (DWORD)size < FrameBytes(header)) {
        *fileResult = notReady;
    } else {
        *fileResult = WriteSnapshotFile(fileName, replace, (DWORD)size, header, pixels);
    }
    free(pixels);
    return 1;
}
