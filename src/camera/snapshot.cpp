// The grabber's latest frame, unchanged, as an uncompressed BMP file.
#include <stdlib.h>

#include "camera/camera_context.h"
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
        if (!WriteFile(file, parts[i], sizes[i], &written, NULL)) {
            HRESULT error = HRESULT_FROM_WIN32(GetLastError());
            CloseHandle(file);
            return error;
        }
    }
    CloseHandle(file);
    return 0;
}

int SnapToBitmap(CameraContext* context, LPCWSTR fileName) {
    if (context->grabber == NULL || context->grabFormat == NULL) return 0;
    long size = 0;
    context->grabber->GetCurrentBuffer(&size, NULL);
    // A failed size query leaves nothing sensible to allocate; the file then holds the headers alone.
    if (size < 0) size = 0;
    BYTE* pixels = (BYTE*)malloc(size > 0 ? (size_t)size : 1);
    if (pixels == NULL) {
        // Without the frame there is nothing worth writing; a headers-only file would pass for a picture.
        return 1;
    }
    long allocated = size;
    context->grabber->GetCurrentBuffer(&size, (long*)pixels);
    // Never write more than was fetched into the block.
    if (size < 0 || size > allocated) size = size < 0 ? 0 : allocated;
    WriteBitmapFile(fileName, (DWORD)size, &context->grabFormat->bmiHeader, pixels);
    free(pixels);
    return 1;
}
