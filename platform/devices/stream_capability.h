// What a camera pin's IAMStreamConfig::GetStreamCaps reports for one of its formats.
#ifndef TARNELO_PLATFORM_DEVICES_STREAM_CAPABILITY_H
#define TARNELO_PLATFORM_DEVICES_STREAM_CAPABILITY_H

#include <dshow.h>

namespace tarnelo {

// Any thread. A format of one frame size only (no cropping or scaling), at frame intervals from fastest to
// slowest, with the bit rates those give for frames of imageBytes.
VIDEO_STREAM_CONFIG_CAPS DescribeStreamCapability(LONG width, LONG height, DWORD imageBytes, REFERENCE_TIME fastest,
                                                  REFERENCE_TIME slowest);

}  // namespace tarnelo

#endif
