/*
 * Keeps the last error for each thread behind GetLastError and SetLastError, and turns POSIX errno
 * values into Win32 error codes for the file functions. Win32ErrorFromOpen refines ENOENT, the one
 * case errno leaves vague, by checking whether the name's folder exists.
 */
#include "kernel32/win32_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace {
// Being thread_local, the value starts at ERROR_SUCCESS in each thread, and each thread sees only
// its own failures.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD error) { t_lastError = error; }

namespace tarnelo {

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case ENODEV:
        case ENXIO: return ERROR_DEVICE_NOT_CONNECTED;
        case EIO: return ERROR_GEN_FAILURE;
        default: return ERROR_GEN_FAILURE;
    }
}

DWORD Win32ErrorFromOpen(int error, const std::string& path) {
    if (error != ENOENT) return Win32ErrorFromErrno(error);
    // /tmp/x/a.txt gives ERROR_FILE_NOT_FOUND if /tmp/x is a folder and ERROR_PATH_NOT_FOUND
    // otherwise. A name with no slash gives ERROR_FILE_NOT_FOUND, and /a checks the folder /.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace tarnelo
