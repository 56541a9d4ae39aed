#include "media/frame_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "media/jpeg_decoder.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"
#include "media_test_support.h"

namespace tarnelo {
namespace {

using P = PixelFormat;

constexpr int kW = 66, kH = 40;  // RGB24 rows of 198 bytes pad to 200

struct Bgr {
    int b, g, r;
};
// Four quadrants of four colours, so that a flip, a mirror or a swap of red and blue each shows.
constexpr Bgr kQuadrants[2][2] = {{{0, 0, 255}, {0, 255, 0}}, {{255, 0, 0}, {255, 255, 255}}};  // [bottom][right]

// The quadrant picture, top-down, rows without padding, blue first, in 32 bits: made here, not converted.
std::vector<uint8_t> Quadrants(int w, int h) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Bgr c = kQuadrants[y >= h / 2][x >= w / 2];
            uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0;
        }
    return f;
}

const FrameFormat kTop32{P::Rgb32, kW, kH, false};

// The frame, read back by ffmpeg, shows each quadrant's colour in its middle, away from the edges that
// chroma subsampling blurs.
void ExpectQuadrants(const FrameFormat& f, const std::vector<uint8_t>& frame, const std::string& scratch,
                     const std::string& name) {
    const std::vector<uint8_t> seen = testing_media::FfmpegConvert(f, frame, kTop32, scratch);
    ASSERT_EQ(seen.size(), FrameSize(kTop32)) << name;
    for (int bottom = 0; bottom < 2; ++bottom)
        for (int right = 0; right < 2; ++right) {
            const int x = kW / 4 + right * kW / 2, y = kH / 4 + bottom * kH / 2;
            const uint8_t* p = &seen[(static_cast<size_t>(y) * kW + x) * 4];
            const Bgr c = kQuadrants[bottom][right];
            EXPECT_NEAR(p[0], c.b, 12) << name << ": blue at " << x << "," << y;
            EXPECT_NEAR(p[1], c.g, 12) << name << ": green at " << x << "," << y;
            EXPECT_NEAR(p[2], c.r, 12) << name << ": red at " << x << "," << y;
        }
}

std::string Describe(const FrameFormat& f) {
    return testing_media::FfmpegPixelFormat(f.pixels) +
           (f.bottomUp && f.pixels != P::Yuy2 && f.pixels != P::I420 ? " bottom-up" : "");
}

// Every conversion between the raw formats, judged by ffmpeg alone: it makes each input from the quadrant
// picture and reads each output back; only the conversion in between is ours.
TEST(FrameConverter, EveryPairKeepsColoursAndOrientation) {
    const FrameFormat formats[] = {{P::Yuy2, kW, kH, false},  {P::I420, kW, kH, false}, {P::Rgb24, kW, kH, true},
                                   {P::Rgb24, kW, kH, false}, {P::Rgb32, kW, kH, true}, {P::Rgb32, kW, kH, false}};
    testing_media::TempDir dir;
    const std::string scratch = dir.File("frame");
    FrameConverter converter;
    const std::vector<uint8_t> quadrants = Quadrants(kW, kH);
    for (const FrameFormat& in : formats) {
        const std::vector<uint8_t> input = testing_media::FfmpegConvert(kTop32, quadrants, in, scratch);
        ASSERT_EQ(input.size(), FrameSize(in));
        for (const FrameFormat& out : formats) {
            const std::string name = Describe(in) + " to " + Describe(out);
            std::vector<uint8_t> converted(FrameSize(out));
            ASSERT_TRUE(converter.Convert(in, input.data(), input.size(), out, converted.data())) << name;
            ExpectQuadrants(out, converted, scratch, name);
        }
    }
}

TEST(FrameConverter, Yuy2BecomesBottomUpPaddedDib) {
    // White above black: a DIB starts with the bottom row, so with black.
    const int w = 6, h = 4;
    std::vector<uint8_t> yuy2(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            yuy2[(y * w + x) * 2] = y < h / 2 ? 235 : 16;
            yuy2[(y * w + x) * 2 + 1] = 128;
        }
    const FrameFormat dib{P::Rgb24, w, h, true};
    std::vector<uint8_t> rgb(FrameSize(dib), 0x5A);
    ASSERT_EQ(rgb.size(), 20u * h);
    FrameConverter converter;
    ASSERT_TRUE(converter.Convert({P::Yuy2, w, h, false}, yuy2.data(), yuy2.size(), dib, rgb.data()));
    EXPECT_LE(rgb[0], 2);              // bottom row, first pixel: black
    EXPECT_GE(rgb[3 * 20 + 17], 253);  // top row, last pixel: white
}

TEST(FrameConverter, RefusesWhatItCannotDo) {
    FrameConverter converter;
    std::vector<uint8_t> buf(kW * kH * 4);
    EXPECT_FALSE(converter.Convert({P::Yuy2, kW, kH, false}, buf.data(), kW * kH * 2 - 1, kTop32, buf.data()))
        << "short input";
    EXPECT_FALSE(
        converter.Convert({P::Yuy2, kW, kH, false}, buf.data(), buf.size(), {P::Rgb32, kW, kH - 2, false}, buf.data()))
        << "different sizes";
    EXPECT_FALSE(converter.Convert(kTop32, buf.data(), buf.size(), {P::Mjpeg, kW, kH, false}, buf.data()))
        << "MJPEG out";
    EXPECT_FALSE(converter.Convert({P::Yuy2, 65, kH, false}, buf.data(), buf.size(), kTop32, buf.data()))
        << "odd YUY2 width";
}

TEST(FrameConverter, MjpegDecodesIntoEveryOutput) {
    testing_media::TempDir dir;
    const std::string scratch = dir.File("frame");
    const std::vector<uint8_t> quadrants = Quadrants(kW, kH);
    JpegEncoder encoder;
    std::vector<uint8_t> jpeg(JpegEncoder::MaxEncodedSize(kW, kH));
    const FrameFormat sources[] = {kTop32, {P::Yuy2, kW, kH, false}};
    FrameConverter converter;
    for (const FrameFormat& src : sources) {
        const std::vector<uint8_t> input = testing_media::FfmpegConvert(kTop32, quadrants, src, scratch);
        ASSERT_EQ(input.size(), FrameSize(src));
        size_t n = encoder.Encode(src, input.data(), 95, jpeg.data(), jpeg.size());
        ASSERT_GT(n, 0u);
        int w = 0, h = 0;
        JpegDecoder probe;
        ASSERT_TRUE(probe.ReadSize(jpeg.data(), n, &w, &h));
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        const FrameFormat outs[] = {
            {P::Rgb24, kW, kH, true}, {P::Rgb32, kW, kH, false}, {P::I420, kW, kH, false}, {P::Yuy2, kW, kH, false}};
        for (const FrameFormat& out : outs) {
            const std::string name = "JPEG of " + Describe(src) + " to " + Describe(out);
            std::vector<uint8_t> decoded(FrameSize(out));
            ASSERT_TRUE(converter.Convert({P::Mjpeg, kW, kH, false}, jpeg.data(), n, out, decoded.data())) << name;
            ExpectQuadrants(out, decoded, scratch, name);
        }
    }
}

int Luma(const uint8_t* bgr) { return (114 * bgr[0] + 587 * bgr[1] + 299 * bgr[2]) / 1000; }

// The test pattern's frame as the camera sends it in MJPEG.
std::vector<uint8_t> PatternJpeg(TestPattern& pattern, uint64_t frame, int w, int h) {
    std::vector<uint8_t> jpeg(JpegEncoder::MaxEncodedSize(w, h));
    jpeg.resize(pattern.Render(frame, {P::Mjpeg, w, h, false}, jpeg.data(), jpeg.size()));
    return jpeg;
}

// ffmpeg's decode of a JPEG, as packed top-down BGR.
std::vector<uint8_t> FfmpegDecode(const testing_media::TempDir& dir, const std::vector<uint8_t>& jpeg) {
    const std::string file = dir.File("frame.jpg");
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return {};
    const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
    std::fclose(f);
    return written ? testing_media::DecodeFirstFrame(file, "bgr24") : std::vector<uint8_t>();
}

// The largest luma difference between two top-down pictures of w x h pixels, of bytesPerPixel each.
int WorstLuma(const std::vector<uint8_t>& ours, int bytesPerPixel, const std::vector<uint8_t>& theirs, int w, int h) {
    int worst = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        worst = std::max(worst, std::abs(Luma(&ours[i * bytesPerPixel]) - Luma(&theirs[i * 3])));
    return worst;
}

// The camera's picture decoded as ffmpeg decodes it: its digits and edges are where a decoder's inverse DCT
// shows its faults (a fast one overflows beside them into white specks). Judged by luma, which chroma
// upsampling leaves alone.
TEST(FrameConverter, MjpegDecodesAsFfmpegDoes) {
    testing_media::TempDir dir;
    TestPattern pattern;
    FrameConverter converter;
    for (auto [w, h] : {std::pair{440, 440}, std::pair{1280, 720}})
        for (uint64_t frame = 0; frame < 4; ++frame) {
            const std::string name = std::to_string(w) + "x" + std::to_string(h) + " frame " + std::to_string(frame);
            const FrameFormat mjpeg{P::Mjpeg, w, h, false}, dib{P::Rgb24, w, h, true}, top32{P::Rgb32, w, h, false};
            const std::vector<uint8_t> jpeg = PatternJpeg(pattern, frame, w, h);
            const std::vector<uint8_t> theirs = FfmpegDecode(dir, jpeg);
            ASSERT_EQ(theirs.size(), static_cast<size_t>(w) * h * 3) << name;

            std::vector<uint8_t> snap(FrameSize(dib)), shown(FrameSize(top32));
            ASSERT_TRUE(converter.Convert(mjpeg, jpeg.data(), jpeg.size(), dib, snap.data())) << name;
            ASSERT_TRUE(converter.Convert(mjpeg, jpeg.data(), jpeg.size(), top32, shown.data())) << name;
            EXPECT_LE(WorstLuma(testing_media::TopDownTightRgb24(snap, w, h), 3, theirs, w, h), 12)
                << name << ": the snapshot's picture";
            EXPECT_LE(WorstLuma(shown, 4, theirs, w, h), 12) << name << ": the shown picture";
        }
}

// A camera on a busy bus sends damaged frames now and then: each costs that frame only, and the next good
// frame decodes as ffmpeg decodes it, into what the preview shows, what a snapshot keeps and what a
// recording encodes.
TEST(FrameConverter, MjpegDecodesAgainAfterADamagedFrame) {
    constexpr int w = 320, h = 240;
    testing_media::TempDir dir;
    TestPattern pattern;
    const std::vector<uint8_t> before = PatternJpeg(pattern, 1, w, h), after = PatternJpeg(pattern, 2, w, h);
    const std::vector<uint8_t> theirs = FfmpegDecode(dir, after);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(w) * h * 3);
    // As the emulated camera damages a frame: everything after the start-of-image marker up to the middle.
    std::vector<uint8_t> scrambled = before;
    for (size_t i = 2; i < scrambled.size() / 2; ++i) scrambled[i] = static_cast<uint8_t>(scrambled[i] * 131 + i);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } damaged[] = {{"an unsupported marker", {0xFF, 0xD8, 0xFF, 0xF4, 0x00, 0x04, 0x01, 0x02}},
                   {"scrambled", scrambled},
                   {"garbage", std::vector<uint8_t>(200, 0x42)},
                   {"a picture of another size", PatternJpeg(pattern, 1, w / 2, h)}};
    const FrameFormat mjpeg{P::Mjpeg, w, h, false};
    const FrameFormat outs[] = {{P::Rgb32, w, h, false}, {P::Rgb24, w, h, true}, {P::I420, w, h, false}};
    for (const auto& bad : damaged)
        for (const FrameFormat& out : outs) {
            const std::string name =
                std::string(bad.name) + " into pixel format " + std::to_string(static_cast<int>(out.pixels));
            FrameConverter converter;
            std::vector<uint8_t> decoded(FrameSize(out)), top32(FrameSize({P::Rgb32, w, h, false}));
            ASSERT_TRUE(converter.Convert(mjpeg, before.data(), before.size(), out, decoded.data())) << name;
            // Twice: a run of damaged frames, as a busy bus sends them.
            for (int i = 0; i < 2; ++i)
                EXPECT_FALSE(converter.Convert(mjpeg, bad.bytes.data(), bad.bytes.size(), out, decoded.data())) << name;
            ASSERT_TRUE(converter.Convert(mjpeg, after.data(), after.size(), out, decoded.data())) << name;
            ASSERT_TRUE(converter.Convert(out, decoded.data(), decoded.size(), {P::Rgb32, w, h, false}, top32.data()))
                << name;
            EXPECT_LE(WorstLuma(top32, 4, theirs, w, h), 16) << name << ": the next good frame as ffmpeg decodes it";
        }
}

TEST(FrameConverter, BrokenOrMismatchedMjpegFails) {
    const std::vector<uint8_t> ref = Quadrants(kW, kH);
    JpegEncoder encoder;
    std::vector<uint8_t> jpeg(JpegEncoder::MaxEncodedSize(kW, kH));
    size_t n = encoder.Encode(kTop32, ref.data(), 80, jpeg.data(), jpeg.size());
    ASSERT_GT(n, 0u);
    FrameConverter converter;
    std::vector<uint8_t> out(FrameSize({P::Rgb24, 2 * kW, kH, true}));
    EXPECT_FALSE(
        converter.Convert({P::Mjpeg, 2 * kW, kH, false}, jpeg.data(), n, {P::Rgb24, 2 * kW, kH, true}, out.data()))
        << "picture smaller than the stream says";
    std::vector<uint8_t> garbage(100, 0x42);
    EXPECT_FALSE(converter.Convert({P::Mjpeg, kW, kH, false}, garbage.data(), garbage.size(), {P::Rgb24, kW, kH, true},
                                   out.data()));
    EXPECT_FALSE(converter.Convert({P::Mjpeg, kW, kH, false}, jpeg.data(), 0, {P::Rgb24, kW, kH, true}, out.data()));
    EXPECT_EQ(encoder.Encode(kTop32, ref.data(), 80, jpeg.data(), 16), 0u) << "output buffer too small";
}

}  // namespace
}  // namespace tarnelo
