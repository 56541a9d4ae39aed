// Paints the test picture into a device buffer in the pixel format streamed: YUYV, NV12, MJPEG or H.264
// (one access unit per buffer, a key frame first and then once a second, encoded by libavcodec).
// The camera's picture controls (brightness, contrast, saturation, hue) reach the picture.
//
// A painter made to repeat shows its first frames again in turn instead of painting more (not H.264, whose
// frames depend on the ones before them); controls changed meanwhile do not reach them.
//
// Threads: one painter per streaming thread.
#ifndef TARNELO_V4L2_EMULATOR_FRAME_PAINTER_H
#define TARNELO_V4L2_EMULATOR_FRAME_PAINTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnelo {
class TestPattern;
}

namespace v4l2emu {

class H264Encoder;

// Control values as fractions of their range: -1 (minimum) .. 0 (default) .. 1 (maximum).
struct PictureControls {
    double brightness = 0, contrast = 0, saturation = 0, hue = 0;
};

class FramePainter {
public:
    // repeatAfter: 0 paints every frame; n > 0 paints n and then repeats them.
    explicit FramePainter(int repeatAfter = 0);
    ~FramePainter();

    // Whether frames of this pixel format can be painted.
    static bool Paints(uint32_t fourcc);
    // The largest frame in bytes for a buffer of this format and size.
    static size_t MaxFrameBytes(uint32_t fourcc, uint32_t width, uint32_t height);
    // Paints frame `sequence` of a stream at this rate into dst; returns the bytes written, 0 when it cannot.
    size_t Paint(uint64_t sequence, uint32_t fourcc, uint32_t width, uint32_t height, int framesPerSecond,
                 const PictureControls& controls, uint8_t* dst, size_t capacity);

private:
    size_t PaintNew(uint64_t sequence, uint32_t fourcc, uint32_t width, uint32_t height, int framesPerSecond,
                    const PictureControls& controls, uint8_t* dst, size_t capacity);

    const size_t repeatAfter_;
    std::vector<std::vector<uint8_t>> painted_;  // the frames a repeating painter shows again
    uint64_t shown_ = 0;
    std::unique_ptr<tarnelo::TestPattern> pattern_;
    std::vector<uint8_t> scratch_;
    std::unique_ptr<H264Encoder> h264_;
};

}  // namespace v4l2emu

#endif
