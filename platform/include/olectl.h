// The modal property frame.
#ifndef TARNELO_OLECTL_H
#define TARNELO_OLECTL_H

#include "ocidl.h"

#ifndef RC_INVOKED
// GUI thread. Modal: returns when the user has closed the frame.
HRESULT WINAPI OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                                      LPUNKNOWN* objects, ULONG pageCount, const CLSID* pages, LCID locale,
                                      DWORD reserved, LPVOID reserved2);
#endif  // RC_INVOKED
#endif
