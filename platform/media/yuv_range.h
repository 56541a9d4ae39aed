// JPEG carries full-range YCbCr (JFIF); YUY2 and I420 video carry studio range (16-235, 16-240).
// These rescale planes in place between the two.
#ifndef TARNELO_PLATFORM_MEDIA_YUV_RANGE_H
#define TARNELO_PLATFORM_MEDIA_YUV_RANGE_H

#include <cstdint>

namespace tarnelo {

// Any thread.
void StudioToFullRange(uint8_t* plane, int stride, int width, int height, bool chroma);
void FullToStudioRange(uint8_t* plane, int stride, int width, int height, bool chroma);

}  // namespace tarnelo

#endif
