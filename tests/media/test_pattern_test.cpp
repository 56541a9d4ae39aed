/*
 * Tests the generated test picture: that each frame number renders the same bytes every time, with
 * bars, a ramp and a drawn counter that change between frames; that picture controls change the
 * bars within their ranges; and that RGB24 and MJPEG output match the YUY2 picture. Draw sizes a
 * buffer for the format, renders into it and trims it to the byte count Render returns, so a
 * refused render gives an empty vector. At reads one pixel's luma, plus the chroma it shares with
 * its pair, from a packed YUY2 buffer.
 */
#include "media/test_pattern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/frame_converter.h"
#include "media/jpeg_encoder.h"
#include "media_test_support.h"

namespace tarnelo {
namespace {

using P = PixelFormat;
constexpr int kW = 320, kH = 240;
// The last field is false for this top-down frame and true for the bottom-up DIB tested below.
const FrameFormat kYuy2{P::Yuy2, kW, kH, false};

std::vector<uint8_t> Draw(TestPattern& pattern, uint64_t frame, const FrameFormat& format = kYuy2) {
    // MJPEG output has no fixed size, so its buffer gets the encoder's largest possible size;
    // other formats get exactly FrameSize.
    std::vector<uint8_t> f(format.pixels == P::Mjpeg ? JpegEncoder::MaxEncodedSize(format.width, format.height)
                                                     : FrameSize(format));
    // Render returns the bytes it wrote, and 0 when it refuses, so the resize below empties the
    // vector.
    size_t n = pattern.Render(frame, format, f.data(), f.size());
    f.resize(n);
    return f;
}

// Luma and chroma of one YUY2 pixel.
struct Pixel {
    int y, u, v;
};
Pixel At(const std::vector<uint8_t>& yuy2, int x, int y, int w = kW) {
    // YUY2 packs two pixels in four bytes as Y0 U Y1 V, and x & ~1 finds the pair's first pixel;
    // for x = 5 the pair starts at byte (y * 320 + 4) * 2, and the odd x takes its luma from
    // pair[2].
    const uint8_t* pair = &yuy2[(static_cast<size_t>(y) * w + (x & ~1)) * 2];
    return {pair[(x & 1) * 2], pair[1], pair[3]};
}

// A row through the bars, clear of the counter.
constexpr int kBarRow = kH / 3;

TEST(TestPattern, MovesAndCountsFrames) {
    TestPattern pattern;
    auto f0 = Draw(pattern, 0), f1 = Draw(pattern, 1), f1again = Draw(pattern, 1), f2 = Draw(pattern, 2);
    ASSERT_EQ(f0.size(), FrameSize(kYuy2));
    // Drawing frame 1 twice must give the same bytes, because the picture depends only on the
    // frame number and the controls.
    EXPECT_EQ(f1, f1again);
    const size_t row = kW * 2;
    auto rowOf = [&](const std::vector<uint8_t>& f, int y) {
        return std::vector<uint8_t>(f.begin() + y * row, f.begin() + (y + 1) * row);
    };
    EXPECT_NE(rowOf(f0, kBarRow), rowOf(f1, kBarRow)) << "bars move";
    EXPECT_NE(rowOf(f0, kH - 1), rowOf(f1, kH - 1)) << "ramp moves";
    // Row 5 lies inside the counter, which starts after a 4-pixel margin.
    EXPECT_NE(rowOf(f1, 5), rowOf(f2, 5)) << "counter changes";
}

TEST(TestPattern, DrawsTheFrameNumber) {
    TestPattern pattern;
    // 240 rows: digits at four times the font's size, after a margin of 4.
    auto f = Draw(pattern, 8);
    // Glyph cell (gx, gy) starts at pixel (m + gx * s, m + gy * s); the middle row gy = 3 is at y
    // = 16.
    const int s = 4, m = 4;
    // The 8's top row lights columns 1 to 3, not 0 or 4; its middle row (3) likewise.
    for (int gy : {0, 3}) {
        EXPECT_EQ(At(f, m + 0 * s, m + gy * s).y, 16);
        EXPECT_EQ(At(f, m + 2 * s, m + gy * s).y, 235);
        EXPECT_EQ(At(f, m + 4 * s, m + gy * s).y, 16);
    }
    // Its side rows light columns 0 and 4.
    EXPECT_EQ(At(f, m + 0 * s, m + 1 * s).y, 235);
    EXPECT_EQ(At(f, m + 4 * s, m + 1 * s).y, 235);
    EXPECT_EQ(At(f, m + 2 * s, m + 1 * s).y, 16);
}

TEST(TestPattern, ControlsChangeThePicture) {
    TestPattern plain;
    const auto base = Draw(plain, 0);
    struct Case {
        const char* name;
        PatternControl control;
        int value;
        std::function<void(Pixel before, Pixel after)> check;
    };
    // Each case changes one control from its default and checks pixel pairs: brightness 40 adds 40
    // to luma up to 255, contrast 0 flattens luma to 16, saturation 0 centres chroma at 128, and
    // hue 180 mirrors chroma about 128.
    const Case cases[] = {
        {"brightness", PatternControl::Brightness, 40,
         [](Pixel b, Pixel a) { EXPECT_EQ(a.y, std::min(255, b.y + 40)); }},
        {"contrast", PatternControl::Contrast, 0, [](Pixel, Pixel a) { EXPECT_EQ(a.y, 16); }},
        {"saturation", PatternControl::Saturation, 0,
         [](Pixel, Pixel a) {
             EXPECT_EQ(a.u, 128);
             EXPECT_EQ(a.v, 128);
         }},
        {"hue", PatternControl::Hue, 180,
         [](Pixel b, Pixel a) {
             // A 180 turn negates both chroma offsets: u = 90 before is offset -38, so 166 is
             // expected after, give or take 1.
             EXPECT_NEAR(a.u - 128, 128 - b.u, 1);
             EXPECT_NEAR(a.v - 128, 128 - b.v, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pattern for each case, so only that case's control differs from the base.
        TestPattern pattern;
        ASSERT_TRUE(pattern.SetControl(c.control, c.value));
        EXPECT_EQ(pattern.Control(c.control), c.value);
        const auto changed = Draw(pattern, 0);
        for (int bar = 0; bar < 8; ++bar) {
            // The centre of each of the eight 40-pixel bars; bar 3 samples x = 140.
            int x = bar * kW / 8 + kW / 16;
            c.check(At(base, x, kBarRow), At(changed, x, kBarRow));
        }
        // The counter stays as it was.
        EXPECT_EQ(At(changed, 4, 4).y, At(base, 4, 4).y);
    }
}

TEST(TestPattern, RefusesControlValuesOutOfRange) {
    TestPattern pattern;
    for (PatternControl c :
         {PatternControl::Brightness, PatternControl::Contrast, PatternControl::Saturation, PatternControl::Hue}) {
        PatternControlRange r = TestPattern::RangeOf(c);
        // One step past either end is refused and leaves the default in place; then the maximum
        // itself is accepted.
        EXPECT_FALSE(pattern.SetControl(c, r.max + 1));
        EXPECT_FALSE(pattern.SetControl(c, r.min - 1));
        EXPECT_EQ(pattern.Control(c), r.defaultValue);
        EXPECT_TRUE(pattern.SetControl(c, r.max));
    }
}

TEST(TestPattern, Rgb24IsABottomUpDibOfTheBars) {
    TestPattern pattern;
    const FrameFormat dib{P::Rgb24, kW, kH, true};
    auto f = Draw(pattern, 0, dib);
    ASSERT_EQ(f.size(), FrameSize(dib));
    auto bgr = [&](int x, int y) {
        // A bottom-up DIB stores picture row y at buffer row kH - 1 - y, with each pixel's bytes
        // in B, G, R order.
        const uint8_t* p = &f[static_cast<size_t>(kH - 1 - y) * RowBytes(P::Rgb24, kW) + x * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const struct {
        int bar;
        std::vector<int> bgr;
    } bars[] = {{0, {191, 191, 191}}, {1, {0, 191, 191}}, {5, {0, 0, 191}}, {6, {191, 0, 0}}, {7, {0, 0, 0}}};
    for (const auto& b : bars) {
        auto got = bgr(b.bar * kW / 8 + kW / 16, kBarRow);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], b.bgr[i], 4) << "bar " << b.bar << " channel " << i;
    }
}

TEST(TestPattern, MjpegDecodesToThePicture) {
    TestPattern pattern;
    // Both formats render frame 17. JPEG is lossy, so the decoded frame is held to a mean
    // difference under 3, not to equal bytes.
    auto jpeg = Draw(pattern, 17, {P::Mjpeg, kW, kH, false});
    ASSERT_GT(jpeg.size(), 0u);
    auto yuy2 = Draw(pattern, 17);
    std::vector<uint8_t> decoded(FrameSize(kYuy2));
    FrameConverter converter;
    ASSERT_TRUE(converter.Convert({P::Mjpeg, kW, kH, false}, jpeg.data(), jpeg.size(), kYuy2, decoded.data()));
    EXPECT_LT(testing_media::MeanDifference(decoded, yuy2), 3.0);
}

TEST(TestPattern, RefusesFramesItCannotDraw) {
    TestPattern pattern;
    std::vector<uint8_t> buf(4 * kW * kH);
    // YUY2 pairs pixels, so an odd width cannot be drawn.
    EXPECT_EQ(pattern.Render(0, {P::Yuy2, 321, kH, false}, buf.data(), buf.size()), 0u) << "odd width";
    EXPECT_EQ(pattern.Render(0, kYuy2, buf.data(), FrameSize(kYuy2) - 1), 0u) << "short buffer";
    // 1000 bytes is below the encoder's largest size for 320x240, which the MJPEG render requires.
    EXPECT_EQ(pattern.Render(0, {P::Mjpeg, kW, kH, false}, buf.data(), 1000), 0u) << "short MJPEG buffer";
    EXPECT_EQ(pattern.Render(0, {P::Unknown, kW, kH, false}, buf.data(), buf.size()), 0u);
}

}  // namespace
}  // namespace tarnelo
