// The virtual camera's formats: its frame sizes and pixel formats (the first of each the default, every
// size in every pixel format) and the frame durations it accepts. The camera of our platform and the camera
// filter of the Windows build are both made from it.
#ifndef TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_FORMATS_H
#define TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_FORMATS_H

#include <cstdint>
#include <iterator>

#include "media/frame_format.h"

namespace tarnelo::virtual_camera {

struct Size {
    int width, height;
};
inline constexpr Size kSizes[] = {{640, 480}, {320, 240}, {1280, 720}, {1920, 1080}};
#ifdef _WIN32
// No JPEG encoder is built for Windows here, so no MJPEG; and RGB24 first: a graph that puts a Smart Tee after
// the camera connects it in the camera's first type, and Wine has no YUY2 decompressor to make the RGB24 a
// Sample Grabber asks for.
inline constexpr PixelFormat kPixels[] = {PixelFormat::Rgb24, PixelFormat::Yuy2};
#else
inline constexpr PixelFormat kPixels[] = {PixelFormat::Yuy2, PixelFormat::Mjpeg, PixelFormat::Rgb24};
#endif
inline constexpr int kCapabilities = static_cast<int>(std::size(kSizes) * std::size(kPixels));

// 100 ns units: 60 frames a second down to one every ten seconds, 30 by default.
inline constexpr int64_t kMinFrameDuration = 166666;
inline constexpr int64_t kMaxFrameDuration = 100'000'000;
inline constexpr int64_t kDefaultFrameDuration = 333333;

// Capabilities in order: each pixel format in turn, at every size.
constexpr FrameFormat CapabilityFrame(int index) {
    const Size& s = kSizes[static_cast<size_t>(index) % std::size(kSizes)];
    return {kPixels[static_cast<size_t>(index) / std::size(kSizes)], s.width, s.height, true};
}

}  // namespace tarnelo::virtual_camera

#endif
