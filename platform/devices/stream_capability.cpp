/*
 * Fills one VIDEO_STREAM_CONFIG_CAPS for a single fixed frame size with no cropping or scaling.
 */
#include "devices/stream_capability.h"

#include <algorithm>

namespace tarnelo {

VIDEO_STREAM_CONFIG_CAPS DescribeStreamCapability(LONG width, LONG height, DWORD imageBytes, REFERENCE_TIME fastest,
                                                  REFERENCE_TIME slowest) {
    VIDEO_STREAM_CONFIG_CAPS c{};
    c.guid = FORMAT_VideoInfo;
    c.InputSize = SIZE{width, height};
    c.MinCroppingSize = c.MaxCroppingSize = c.InputSize;
    c.MinOutputSize = c.MaxOutputSize = c.InputSize;
    c.CropGranularityX = c.CropGranularityY = 1;
    c.CropAlignX = c.CropAlignY = 1;
    c.OutputGranularityX = c.OutputGranularityY = 1;
    c.MinFrameInterval = fastest;
    c.MaxFrameInterval = slowest;
    // Bits a second, at most what a LONG holds.
    const double bits = static_cast<double>(imageBytes) * 8;
    // Example: a 614,400-byte frame at 333,333 units gives about 147 million bits per second. The
    // cap keeps larger results within a LONG.
    c.MinBitsPerSecond = static_cast<LONG>(std::min(bits * 1e7 / static_cast<double>(slowest), 2147483647.0));
    c.MaxBitsPerSecond = static_cast<LONG>(std::min(bits * 1e7 / static_cast<double>(fastest), 2147483647.0));
    return c;
}

}  // namespace tarnelo
