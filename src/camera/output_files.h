// Output files never replace what is already there: a taken name gives way to a numbered one made from it.
#ifndef TARNELO_OUTPUT_FILES_H
#define TARNELO_OUTPUT_FILES_H

#include <windows.h>

// "dir\clip.avi" with number 2 becomes "dir\clip (2).avi"; number 0 gives the path itself. Returns 0, with
// name empty, when the result would not fit in nameUnits units.
int MakeNumberedFileName(LPCWSTR path, int number, WCHAR* name, int nameUnits);

// Whether anything, file or folder, already has this name.
int FileNameIsTaken(LPCWSTR path);

// Creates, exclusively, an empty file under the path or under the first free numbered name made from it,
// and writes that name into reserved. Returns ERROR_SUCCESS or the Win32 error that stopped it.
DWORD ReserveFreeFileName(LPCWSTR path, WCHAR* reserved, int reservedUnits);

#endif
