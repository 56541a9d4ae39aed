// The program's view of the platform: everything a Win32 program gets from <windows.h>.
#ifndef TARNELO_WINDOWS_H
#define TARNELO_WINDOWS_H

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "wingdi.h"
#include "winuser.h"

#ifndef RC_INVOKED
#include "objbase.h"
// Entry point of a GUI program; the platform's main() calls it.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
#endif
#endif
