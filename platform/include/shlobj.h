// Shell folders.
#ifndef TARNELO_SHLOBJ_H
#define TARNELO_SHLOBJ_H

#include "windef.h"
#include "winerror.h"

#ifndef RC_INVOKED
#define CSIDL_MYPICTURES 0x0027
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Any thread. CSIDL_MYPICTURES is the XDG pictures folder; path receives at most MAX_PATH units.
HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
#endif  // RC_INVOKED
#endif
