// libyuv YUY2 to bottom-up RGB24 through the frame converter, beside one plain copy of the RGB24 frame:
// the floor of any path that turns a camera frame into a grabbed one; the JPEG decode, and libjpeg-turbo's
// options for it.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "media/frame_converter.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"

namespace tarnelo {
namespace {

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080}); }

// Rate of iterations times pixels times 1e-9, inverted, gives nanoseconds per pixel: 1000
// iterations of 640x480 in 0.3 s give 0.3 / 0.3072, about 0.98 ns.
void PerPixel(benchmark::State& state, int w, int h) {
    state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Yuy2ToRgb24BottomUp(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const FrameFormat in{PixelFormat::Yuy2, w, h, false}, out{PixelFormat::Rgb24, w, h, true};
    std::vector<uint8_t> src(FrameSize(in)), dst(FrameSize(out));
    TestPattern pattern;
    // The source frame is drawn once; only the conversion is timed.
    pattern.Render(0, in, src.data(), src.size());
    FrameConverter converter;
    for (auto _ : state) {
        converter.Convert(in, src.data(), src.size(), out, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}
BENCHMARK(BM_Yuy2ToRgb24BottomUp)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_Rgb24FrameCopy(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Same byte count as a bottom-up RGB24 frame; the constant fill does not matter to memcpy.
    const size_t bytes = FrameSize({PixelFormat::Rgb24, w, h, true});
    std::vector<uint8_t> src(bytes, 0x42), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    PerPixel(state, w, h);
}
BENCHMARK(BM_Rgb24FrameCopy)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_MjpegToRgb24BottomUp(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const FrameFormat mjpeg{PixelFormat::Mjpeg, w, h, false}, out{PixelFormat::Rgb24, w, h, true};
    // The buffer starts at the encoder's maximum and is shrunk to the length Render returns, so
    // the decode sees exactly one JPEG.
    std::vector<uint8_t> jpeg(JpegEncoder::MaxEncodedSize(w, h)), dst(FrameSize(out));
    TestPattern pattern;
    jpeg.resize(pattern.Render(0, mjpeg, jpeg.data(), jpeg.size()));
    FrameConverter converter;
    for (auto _ : state) {
        converter.Convert(mjpeg, jpeg.data(), jpeg.size(), out, dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    PerPixel(state, w, h);
}
BENCHMARK(BM_MjpegToRgb24BottomUp)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// libjpeg-turbo's own options for the decode to the grabber's RGB24, on the camera's picture: accurate (0),
// plain chroma upsampling (what the decoder uses), fast inverse DCT, both.
void BM_JpegDecodeOptions(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Bottom-up output is always set; range(2) adds the option under test, 0 meaning the accurate
    // defaults.
    const int flags = TJFLAG_BOTTOMUP | static_cast<int>(state.range(2));
    const FrameFormat mjpeg{PixelFormat::Mjpeg, w, h, false};
    std::vector<uint8_t> jpeg(JpegEncoder::MaxEncodedSize(w, h)), dst(FrameSize({PixelFormat::Rgb24, w, h, true}));
    TestPattern pattern;
    jpeg.resize(pattern.Render(0, mjpeg, jpeg.data(), jpeg.size()));
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        // TJPF_BGR with a pitch of w * 3 writes the byte order of an RGB24 frame, rows bottom-up
        // by the flag.
        tjDecompress2(handle, jpeg.data(), jpeg.size(), dst.data(), w, w * 3, h, TJPF_BGR, flags);
        benchmark::DoNotOptimize(dst.data());
    }
    tjDestroy(handle);
    PerPixel(state, w, h);
}
// The two ArgsProduct calls both apply: four option sets at 640x480 and the same four at
// 1920x1080.
BENCHMARK(BM_JpegDecodeOptions)
    ->ArgsProduct({{640}, {480}, {0, TJFLAG_FASTUPSAMPLE, TJFLAG_FASTDCT, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT}})
    ->ArgsProduct({{1920}, {1080}, {0, TJFLAG_FASTUPSAMPLE, TJFLAG_FASTDCT, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT}})
    ->Unit(benchmark::kMicrosecond);

void BM_TestPattern(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // The pixel format comes from range(2), cast back from the int the registration stores.
    const FrameFormat f{static_cast<PixelFormat>(state.range(2)), w, h, true};
    std::vector<uint8_t> dst(JpegEncoder::MaxEncodedSize(w, h));
    TestPattern pattern;
    uint64_t frame = 0;
    // The frame number advances each iteration, so each Render draws a new frame.
    for (auto _ : state) benchmark::DoNotOptimize(pattern.Render(frame++, f, dst.data(), dst.size()));
}
BENCHMARK(BM_TestPattern)
    ->ArgsProduct({{1920},
                   {1080},
                   {static_cast<int>(PixelFormat::Yuy2), static_cast<int>(PixelFormat::Rgb24),
                    static_cast<int>(PixelFormat::Mjpeg)}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnelo

BENCHMARK_MAIN();
