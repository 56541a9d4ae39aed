// A camera's H.264 stream, whatever its bytes, one access unit per buffer as the camera hands them on, through
// the decoder into what the preview shows. The input is cut into units by a two-byte big-endian length before
// each (the seeds are a real encoder's stream, cut so).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/frame_converter.h"

using namespace tarnelo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TARNELO_LOG", "none", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kW = 160, kH = 120;
    FrameConverter converter;  // one stream per input: each unit depends on the ones before it
    const FrameFormat h264{PixelFormat::H264, kW, kH, false}, shown{PixelFormat::Rgb32, kW, kH, false};
    std::vector<uint8_t> picture(FrameSize(shown));
    while (size >= 2) {
        size_t unit = (static_cast<size_t>(data[0]) << 8) | data[1];
        data += 2, size -= 2;
        if (unit > size) unit = size;
        if (unit > 0) converter.Convert(h264, data, unit, shown, picture.data());
        data += unit, size -= unit;
    }
    return 0;
}
