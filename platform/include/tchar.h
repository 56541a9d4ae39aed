// Wide-character runtime functions of the original platform's C library.
#ifndef TARNELO_TCHAR_H
#define TARNELO_TCHAR_H

#include "windef.h"

#ifndef RC_INVOKED
// Any thread. As the C library's wcstod on the text, stopping at the first character that cannot continue it.
double _wtof(const WCHAR* text);
#endif
#endif
