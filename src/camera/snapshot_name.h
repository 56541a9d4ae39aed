// The snapshot file name: the pattern with every %d replaced by the counter in decimal.
#ifndef TARNELO_SNAPSHOT_NAME_H
#define TARNELO_SNAPSHOT_NAME_H

#include <windows.h>

// Writes the name into name (nameUnits units with the terminator) and returns 1; when it would not fit,
// leaves name empty and returns 0, so that no truncated name is ever used.
int FormatSnapFileName(LPCWSTR pattern, INT count, WCHAR* name, int nameUnits);

#endif
