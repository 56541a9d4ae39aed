// Properties of IAMVideoProcAmp and IAMCameraControl past the ones dshow.h names, by the numbers the
// kernel-streaming property sets give them.
#ifndef TARNELO_PLATFORM_DEVICES_EXTENDED_PROPERTIES_H
#define TARNELO_PLATFORM_DEVICES_EXTENDED_PROPERTIES_H

#include <dshow.h>

namespace tarnelo {

// 0 disabled, 1 50 Hz, 2 60 Hz, 3 automatic.
constexpr LONG kVideoProcAmpPowerLineFrequency = 13;
// Low-light compensation: the camera may lower the frame rate to expose longer (0 off, 1 on).
constexpr LONG kCameraControlLowLightCompensation = 19;

}  // namespace tarnelo

#endif
