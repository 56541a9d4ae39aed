/*
 * Tests Mpeg2Encoder writing MPEG-2 program streams into byte sinks and checks the results with
 * ffprobe. Each test opens an encoder on a sink with settings (frame format, frame duration in 100
 * ns units, a quality level and a queue depth), pushes TestPattern frames and closes it. Open must
 * succeed before Push, and Close finishes the stream. The probe runs only after the sink and
 * encoder have gone out of scope or been closed. Further tests check the frame-rate mapping,
 * refused settings and frames, and that a failing sink is reported.
 */
#include "media/mpeg2_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/test_pattern.h"
#include "media_test_support.h"
#include "testing/file_byte_sink.h"

namespace tarnelo {
namespace {

using P = PixelFormat;
using namespace testing_media;

// One case per input pixel format; the two YUY2 cases differ only in queue depth, 8 against 0. The
// RGB24 case is bottom-up.
TEST(Mpeg2Encoder, ProgramStreamsFromEveryInput) {
    const struct {
        const char* name;
        FrameFormat format;
        int queue;
    } cases[] = {
        {"yuy2 queued", {P::Yuy2, 640, 480, false}, 8}, {"yuy2 inline", {P::Yuy2, 640, 480, false}, 0},
        {"rgb24", {P::Rgb24, 320, 240, true}, 4},       {"rgb32", {P::Rgb32, 320, 240, false}, 1},
        {"i420", {P::I420, 352, 288, false}, 2},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mpg");
        {
            auto sink = FileByteSink::Create(path);
            ASSERT_TRUE(sink);
            Mpeg2Encoder encoder;
            ASSERT_TRUE(encoder.Open(sink.get(), {c.format, 333333, 4, c.queue}));
            TestPattern pattern;
            std::vector<uint8_t> frame(FrameSize(c.format));
            // 45 frames at 333333 × 100 ns, which is 1/30 s each, should come back as r_frame_rate
            // 30/1 and nb_read_frames 45.
            for (int i = 0; i < 45; ++i) {
                ASSERT_GT(pattern.Render(i, c.format, frame.data(), frame.size()), 0u);
                ASSERT_TRUE(encoder.Push(frame.data(), frame.size()));
            }
            EXPECT_EQ(encoder.framesPushed(), 45);
            ASSERT_TRUE(encoder.Close());
        }
        auto probe = ProbeVideo(path);
        EXPECT_EQ(probe["format_name"], "mpeg");
        EXPECT_EQ(probe["codec_name"], "mpeg2video");
        EXPECT_EQ(probe["width"], std::to_string(c.format.width));
        EXPECT_EQ(probe["height"], std::to_string(c.format.height));
        EXPECT_EQ(probe["r_frame_rate"], "30/1");
        EXPECT_EQ(probe["nb_read_frames"], "45");
    }
}

// The copy is taken before Close, so only what Push has already handed to the sink counts; at
// least 39 of the 40 frames must be readable from it.
TEST(Mpeg2Encoder, AStreamCutShortLosesAtMostItsLastFrame) {
    // What a kill leaves is what the sink took so far: copy it while the encoder is still open.
    TempDir dir;
    const std::string path = dir.File("growing.mpg"), cut = dir.File("cut.mpg");
    const FrameFormat f{P::Yuy2, 320, 240, false};
    auto sink = FileByteSink::Create(path);
    ASSERT_TRUE(sink);
    Mpeg2Encoder encoder;
    ASSERT_TRUE(encoder.Open(sink.get(), {f, 333333, 4, 0}));
    TestPattern pattern;
    std::vector<uint8_t> frame(FrameSize(f));
    for (int i = 0; i < 40; ++i) {
        pattern.Render(i, f, frame.data(), frame.size());
        ASSERT_TRUE(encoder.Push(frame.data(), frame.size()));
    }
    ASSERT_EQ(RunCommand("cp '" + path + "' '" + cut + "' && echo ok"), "ok\n");
    // The "0" prefix turns a missing probe field into 0 rather than an exception: "39" becomes
    // "039", which is 39.
    EXPECT_GE(std::stol("0" + ProbeVideo(cut)["nb_read_frames"]), 39);
    ASSERT_TRUE(encoder.Close());
    EXPECT_EQ(ProbeVideo(path)["nb_read_frames"], "40");
}

// Each duration maps to the nearest rate the stream can state. For example, 333667 is 10,000,000 ×
// 1001 / 30000, so it gives 30000/1001, and 1333333 gives 15/2, which is 7.5 fps. 333334 still
// rounds to 30/1.
TEST(Mpeg2Encoder, FrameRateIsOneMpeg2CanState) {
    const struct {
        int64_t duration;
        int num, den;
    } cases[] = {{333333, 30, 1}, {333334, 30, 1},  {333667, 30000, 1001}, {400000, 25, 1},      {166667, 60, 1},
                 {666666, 15, 1}, {1333333, 15, 2}, {2000000, 5, 1},       {417083, 24000, 1001}};
    for (const auto& c : cases) {
        int num = 0, den = 0;
        Mpeg2Encoder::NearestFrameRate(c.duration, &num, &den);
        EXPECT_EQ(num, c.num) << c.duration;
        EXPECT_EQ(den, c.den) << c.duration;
    }
}

TEST(Mpeg2Encoder, LargeFramesDoNotUnderflowTheMuxer) {
    // Noise at the finest quantiser makes intra frames of well over a megabyte.
    TempDir dir;
    const FrameFormat f{P::I420, 1920, 1080, false};
    std::vector<uint8_t> frame(FrameSize(f));
    // A fixed seed makes the noise frame the same on every run.
    std::mt19937 random(7);
    for (auto& b : frame) b = static_cast<uint8_t>(random());
    // Stderr is captured so that any "underflow" message from the muxer can be looked for after
    // Close.
    testing::internal::CaptureStderr();
    {
        auto sink = FileByteSink::Create(dir.File("noise.mpg"));
        ASSERT_TRUE(sink);
        Mpeg2Encoder encoder;
        ASSERT_TRUE(encoder.Open(sink.get(), {f, 333333, 2, 2}));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(encoder.Push(frame.data(), frame.size()));
        EXPECT_TRUE(encoder.Close());
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("underflow"), std::string::npos) << err;
    EXPECT_EQ(ProbeVideo(dir.File("noise.mpg"))["nb_read_frames"], "4");
}

TEST(Mpeg2Encoder, RefusesWhatItCannotEncode) {
    TempDir dir;
    auto sink = FileByteSink::Create(dir.File("x.mpg"));
    ASSERT_TRUE(sink);
    const FrameFormat ok{P::Yuy2, 320, 240, false};
    const struct {
        const char* name;
        Mpeg2Settings settings;
    } cases[] = {
        {"mjpeg input", {{P::Mjpeg, 320, 240, false}, 333333, 4, 2}},
        {"odd height", {{P::I420, 320, 241, false}, 333333, 4, 2}},
        {"no duration", {ok, 0, 4, 2}},
        {"quality 1", {ok, 333333, 1, 2}},
        {"quality 32", {ok, 333333, 32, 2}},
    };
    for (const auto& c : cases) {
        Mpeg2Encoder encoder;
        // A failed Open must leave the encoder closed.
        EXPECT_FALSE(encoder.Open(sink.get(), c.settings)) << c.name;
        EXPECT_FALSE(encoder.isOpen()) << c.name;
    }
    Mpeg2Encoder encoder;
    ASSERT_TRUE(encoder.Open(sink.get(), {ok, 333333, 4, 2}));
    std::vector<uint8_t> frame(FrameSize(ok));
    // A buffer one byte short of FrameSize is refused.
    EXPECT_FALSE(encoder.Push(frame.data(), frame.size() - 1)) << "short frame";
    EXPECT_TRUE(encoder.Push(frame.data(), frame.size(), 5));
    // A timestamp earlier than the last one returns true but is not counted, so only one of the
    // two frames counts in framesPushed.
    EXPECT_TRUE(encoder.Push(frame.data(), frame.size(), 3)) << "late frame dropped";
    EXPECT_EQ(encoder.framesPushed(), 1);
    EXPECT_TRUE(encoder.Close());
}

// A sink whose every write fails.
class RefusingSink : public ByteSink {
public:
    bool WriteAt(uint64_t, const uint8_t*, size_t) override { return false; }
};

TEST(Mpeg2Encoder, ReportsAnOutputThatFails) {
    RefusingSink sink;
    const FrameFormat f{P::I420, 640, 480, false};
    std::vector<uint8_t> frame(FrameSize(f), 0x30);
    Mpeg2Encoder encoder;
    bool ok = encoder.Open(&sink, {f, 333333, 2, 2});
    // Byte i is flipped on each push so no two frames are alike. The loop stops at the first
    // failed Push.
    for (int i = 0; ok && i < 200; ++i) {
        frame[i] ^= 0xFF;
        ok = encoder.Push(frame.data(), frame.size());
    }
    // Close is called only if the encoder is still open. Its result is ANDed in, so a failure at
    // Open, Push or Close makes the test pass.
    if (encoder.isOpen()) ok = encoder.Close() && ok;
    EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace tarnelo
