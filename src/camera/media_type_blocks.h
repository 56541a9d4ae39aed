// Frees a media type the platform handed out in task memory: format block, then structure.
#ifndef TARNELO_MEDIA_TYPE_BLOCKS_H
#define TARNELO_MEDIA_TYPE_BLOCKS_H

// As in camera_context.h.
#define NO_DSHOW_STRSAFE
#include <objbase.h>
#include <dshow.h>

inline void FreeHandedOutMediaType(AM_MEDIA_TYPE* type) {
    if (type == NULL) return;
    if (type->pbFormat != NULL) CoTaskMemFree(type->pbFormat);
    if (type->pUnk != NULL) type->pUnk->Release();
    CoTaskMemFree(type);
}

#endif
