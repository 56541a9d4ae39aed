// The system's errno values as the Win32 error codes a Windows program expects.
#ifndef TARNELO_PLATFORM_WIN32_ERROR_H
#define TARNELO_PLATFORM_WIN32_ERROR_H

#include <string>

#include <windows.h>

namespace tarnelo {

// Any thread. Never 0: an errno without a closer match gives ERROR_GEN_FAILURE.
// ENOENT gives ERROR_FILE_NOT_FOUND; callers that know a directory is missing use ERROR_PATH_NOT_FOUND.
DWORD Win32ErrorFromErrno(int error);
// Any thread. The error of a failed open of path: as above, but a missing folder on the way gives
// ERROR_PATH_NOT_FOUND.
DWORD Win32ErrorFromOpen(int error, const std::string& path);

}  // namespace tarnelo

#endif
