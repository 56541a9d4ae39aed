// Free names for recordings and snapshots, created exclusively so that two viewers never share a file.
#include "camera/output_files.h"

// More numbered names than anyone keeps beside one file; past them the folder is treated as full.
#define MAX_NUMBERED_NAMES 10000

static int AppendUnits(WCHAR* name, int* length, int nameUnits, const WCHAR* text, int count) {
    if (*length + count > nameUnits - 1) return 0;
    for (int i = 0; i < count; ++i) name[(*length)++] = text[i];
    return 1;
}

int MakeNumberedFileName(LPCWSTR path, int number, WCHAR* name, int nameUnits) {
    int pathLength = lstrlenW(path);
    // The extension starts at the last dot of the last path component.
    int extension = pathLength;
    for (int i = pathLength - 1; i >= 0 && path[i] != '\\' && path[i] != '/'; --i) {
        if (path[i] == '.') {
            extension = i;
            break;
        }
    }
    WCHAR suffix[16];
    int suffixLength = 0;
    if (number > 0) {
        WCHAR digits[12];
        int digitCount = 0;
        for (int rest = number; rest > 0; rest /= 10) digits[digitCount++] = (WCHAR)('0' + rest % 10);
        suffix[suffixLength++] = ' ';
        suffix[suffixLength++] = '(';
        while (digitCount > 0) suffix[suffixLength++] = digits[--digitCount];
        suffix[suffixLength++] = ')';
    }
    int length = 0;
    if (!AppendUnits(name, &length, nameUnits, path, extension) ||
        !AppendUnits(name, &length, nameUnits, suffix, suffixLength) ||
        !AppendUnits(name, &length, nameUnits, path + extension, pathLength - extension)) {
        name[0] = 0;
        return 0;
    }
    name[length] = 0;
    return 1;
}

int FileNameIsTaken(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

DWORD ReserveFreeFileName(LPCWSTR path, WCHAR* reserved, int reservedUnits) {
    reserved[0] = 0;
    if (path[0] == 0) return ERROR_PATH_NOT_FOUND;
    for (int number = 0; number < MAX_NUMBERED_NAMES; ++number) {
        if (!MakeNumberedFileName(path, number, reserved, reservedUnits)) return ERROR_FILENAME_EXCED_RANGE;
        HANDLE file = CreateFileW(reserved, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return ERROR_SUCCESS;
        }
        DWORD error = GetLastError();
        // A folder of that name counts as taken too.
        DWORD attributes = GetFileAttributesW(reserved);
        int folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && !(error == ERROR_ACCESS_DENIED && folder))
            return error;
    }
    reserved[0] = 0;
    return ERROR_DISK_FULL;
}
