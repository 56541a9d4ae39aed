// A camera's MJPEG frame, whatever its bytes, through the decoder into what the preview shows (top-down
// RGB32), what a snapshot keeps (bottom-up RGB24) and what a recording encodes (I420); then a good frame,
// which must decode: a broken frame costs that frame only.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/frame_converter.h"
#include "media/jpeg_decoder.h"

using namespace tarnelo;

namespace {

constexpr int kW = 160, kH = 120;
std::vector<uint8_t> good;

// A plain 4:2:2 frame as cameras send them, made by libjpeg-turbo itself.
std::vector<uint8_t> GoodFrame() {
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    tjhandle h = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgb.data(), kW, 0, kH, TJPF_RGB, &jpeg, &size, TJSAMP_422, 80, 0);
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(h);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TARNELO_LOG", "none", 1);
    good = GoodFrame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FrameConverter converter;  // lives across frames, as the decoder filter's does
    static JpegDecoder probe;
    int w = kW, h = kH;
    // The stream says the picture's own size, as long as it is one a camera sends.
    int jw = 0, jh = 0;
    if (probe.ReadSize(data, size, &jw, &jh) && jw > 0 && jh > 0 && jw <= 1280 && jh <= 1024 && jw % 2 == 0 &&
        jh % 2 == 0)
        w = jw, h = jh;
    const FrameFormat mjpeg{PixelFormat::Mjpeg, w, h, false};
    const FrameFormat outs[] = {
        {PixelFormat::Rgb32, w, h, false}, {PixelFormat::Rgb24, w, h, true}, {PixelFormat::I420, w, h, false}};
    std::vector<uint8_t> picture;
    for (const FrameFormat& out : outs) {
        picture.resize(FrameSize(out));
        converter.Convert(mjpeg, data, size, out, picture.data());
    }
    const FrameFormat next{PixelFormat::Mjpeg, kW, kH, false}, shown{PixelFormat::Rgb32, kW, kH, false};
    picture.resize(FrameSize(shown));
    if (!converter.Convert(next, good.data(), good.size(), shown, picture.data())) std::abort();
    return 0;
}
