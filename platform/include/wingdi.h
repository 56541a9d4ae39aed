// Bitmap headers.
#ifndef TARNELO_WINGDI_H
#define TARNELO_WINGDI_H

#include "windef.h"

#ifndef RC_INVOKED
#pragma pack(push, 2)
// Packed to 2 so that bfSize follows bfType at offset 2 with no padding, which gives the 14 bytes
// the assert checks; natural DWORD alignment would make it 16.
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

#define BI_RGB 0L
#define BI_BITFIELDS 3L
// Packs four characters into a DWORD with the first in the lowest byte.
#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#endif  // RC_INVOKED
#endif
