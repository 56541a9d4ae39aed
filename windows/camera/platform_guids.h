// The platform's own class ids, named the way the shared code names them, on the real headers, and the
// standard ids the shared code uses that mingw-w64 has in libstrmiids but declares in no header. Included
// ahead of every file of the camera filter.
#ifndef TARNELO_WINDOWS_CAMERA_PLATFORM_GUIDS_H
#define TARNELO_WINDOWS_CAMERA_PLATFORM_GUIDS_H

#include <guiddef.h>

#ifndef TARNELO_GUID
#define TARNELO_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

#include "dshow/platform_clsids.h"

extern "C" const GUID MEDIASUBTYPE_I420;

#endif
