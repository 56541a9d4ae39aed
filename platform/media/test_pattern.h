// The picture of the virtual camera: colour bars and a grey ramp that move every frame, with the frame
// number drawn in a box at the top left, and controls that change the picture as a camera's would.
#ifndef TARNELO_PLATFORM_MEDIA_TEST_PATTERN_H
#define TARNELO_PLATFORM_MEDIA_TEST_PATTERN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/frame_format.h"

namespace tarnelo {

class FrameConverter;
class JpegEncoder;

// The picture controls, in the ranges a camera's processing amplifier reports.
enum class PatternControl { Brightness, Contrast, Saturation, Hue };
struct PatternControlRange {
    int min, max, step, defaultValue;
};

class TestPattern {
public:
    TestPattern();
    ~TestPattern();
    TestPattern(const TestPattern&) = delete;
    TestPattern& operator=(const TestPattern&) = delete;

    static PatternControlRange RangeOf(PatternControl control);
    // Any thread. Values outside the range are refused (false).
    bool SetControl(PatternControl control, int value);
    int Control(PatternControl control) const;

    // One thread at a time (the streaming thread). Draws frame number `frame` in YUY2, RGB24, RGB32, I420
    // or MJPEG (quality 90) into dst; returns the bytes written, 0 when the format is not one it draws
    // (width must be even) or capacity is short. MJPEG needs JpegEncoder::MaxEncodedSize bytes.
    size_t Render(uint64_t frame, const FrameFormat& format, uint8_t* dst, size_t capacity);

private:
    void RenderYuy2(uint64_t frame, int width, int height, uint8_t* dst);

    std::atomic<int> controls_[4];
    std::vector<uint8_t> yuy2_;
    std::unique_ptr<FrameConverter> converter_;
    std::unique_ptr<JpegEncoder> jpeg_;
};

}  // namespace tarnelo

#endif
