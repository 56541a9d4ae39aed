/*
 * Tests for AviWriter: frames are rendered by TestPattern, passed through the writer into a
 * FileByteSink or a FailingSink, and the finished file is checked by outside tools run through
 * RunCommand and the probe helpers. Each writer is used as Open, then WriteFrame calls, then
 * Close, and the file is read only after Close or through a copy. The tests cover frame rate,
 * skipped slots, failing output, files cut short, refused formats, and files that grow past the
 * first RIFF's limit.
 */
#include "media/avi_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/frame_converter.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"
#include "media_test_support.h"
#include "testing/file_byte_sink.h"

namespace tarnelo {
namespace {

using P = PixelFormat;
using namespace testing_media;

// Writes `count` pattern frames of format to path, one every 1/30 s.
bool WritePattern(const std::string& path, const FrameFormat& format, int count, int64_t duration = 333333) {
    auto sink = FileByteSink::Create(path);
    if (!sink) return false;
    AviWriter writer;
    if (!writer.Open(sink.get(), format, duration)) return false;
    TestPattern pattern;
    // MJPEG frames vary in length, so the buffer is sized for the encoder's largest output. Raw
    // formats use the fixed frame size.
    std::vector<uint8_t> frame(format.pixels == P::Mjpeg ? JpegEncoder::MaxEncodedSize(format.width, format.height)
                                                         : FrameSize(format));
    for (int i = 0; i < count; ++i) {
        // Render returns the number of bytes it filled, and 0 means it failed.
        size_t n = pattern.Render(i, format, frame.data(), frame.size());
        if (n == 0 || !writer.WriteFrame(frame.data(), n)) return false;
    }
    // Requiring framesWritten to equal count shows the writer dropped no frame.
    return writer.framesWritten() == count && writer.Close();
}

TEST(AviWriter, FilesThatFfprobeReadsAndFfmpegDecodes) {
    const struct {
        const char* name;
        FrameFormat format;
        const char* codec;
        const char* ffmpegPixFmt;  // what to decode the first frame into
    } cases[] = {
        {"yuy2", {P::Yuy2, 320, 240, false}, "rawvideo", "yuyv422"},
        {"rgb24", {P::Rgb24, 322, 240, true}, "rawvideo", "bgr24"},
        {"rgb24-top-down", {P::Rgb24, 160, 120, false}, "rawvideo", "bgr24"},
        {"mjpeg", {P::Mjpeg, 640, 480, false}, "mjpeg", "yuyv422"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".avi");
        ASSERT_TRUE(WritePattern(path, c.format, 12));
        auto probe = ProbeVideo(path);
        EXPECT_EQ(probe["format_name"], "avi");
        EXPECT_EQ(probe["codec_name"], c.codec);
        EXPECT_EQ(probe["width"], std::to_string(c.format.width));
        EXPECT_EQ(probe["height"], std::to_string(c.format.height));
        EXPECT_EQ(probe["nb_read_frames"], "12");
        // The duration is in 100 ns units, so 333333 gives a rate of 10000000/333333, about 30
        // frames a second.
        EXPECT_EQ(probe["r_frame_rate"], "10000000/333333");

        // The first frame as ffmpeg decodes it is the pattern's frame 0.
        TestPattern pattern;
        const bool rgb = c.format.pixels == P::Rgb24;
        // RGB24 cases are rendered bottom-up and then turned into tight top-down rows, because
        // ffmpeg's bgr24 output is top-down. Every other case is compared with a YUY2 rendering.
        FrameFormat expectFormat = rgb ? FrameFormat{P::Rgb24, c.format.width, c.format.height, true}
                                       : FrameFormat{P::Yuy2, c.format.width, c.format.height, false};
        std::vector<uint8_t> expect(FrameSize(expectFormat));
        ASSERT_GT(pattern.Render(0, expectFormat, expect.data(), expect.size()), 0u);
        if (rgb) expect = TopDownTightRgb24(expect, c.format.width, c.format.height);
        auto first = DecodeFirstFrame(path, c.ffmpegPixFmt);
        // MJPEG is lossy, so its first frame only needs to be close, with a mean difference under
        // 3, rather than equal.
        if (c.format.pixels == P::Mjpeg)
            EXPECT_LT(MeanDifference(first, expect), 3.0);
        else
            EXPECT_EQ(first, expect);
    }
}

TEST(AviWriter, MissingFramesKeepTheRate) {
    TempDir dir;
    const std::string path = dir.File("gaps.avi");
    const FrameFormat f{P::Yuy2, 64, 48, false};
    auto sink = FileByteSink::Create(path);
    ASSERT_TRUE(sink);
    AviWriter writer;
    ASSERT_TRUE(writer.Open(sink.get(), f, 400000));
    std::vector<uint8_t> frame(FrameSize(f), 0x80);
    // The third argument is the frame's slot. Slots 0 and 4 are kept, which leaves slots 1 to 3
    // empty.
    ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size(), 0));
    ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size(), 4));
    // Dropped frames still return true, so only framesWritten shows that they were left out.
    ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size(), 4)) << "a second frame for a slot is dropped";
    ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size(), 2)) << "a late frame is dropped";
    EXPECT_EQ(writer.framesWritten(), 2);
    // A buffer one byte shorter than the format's frame size is refused.
    EXPECT_FALSE(writer.WriteFrame(frame.data(), frame.size() - 1)) << "short frame";
    ASSERT_TRUE(writer.Close());
    // The sink is released so the file is complete before ffprobe reads it.
    sink.reset();
    auto probe = RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=duration,r_frame_rate "
        "-of default=noprint_wrappers=1 '" +
        path + "'");
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    // A duration of 400000 is 40 ms, or 25 frames a second. Slots 0 through 4 make five slots, so
    // 5 × 40 ms = 0.2 s.
    EXPECT_NE(probe.find("duration=0.200000"), std::string::npos) << "five slots of 40 ms\n" << probe;
}

// A sink that refuses everything after its first n bytes.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(uint64_t limit) : limit_(limit) {}
    // A write succeeds only if it ends within limit. With limit 0, any write that is not empty
    // fails.
    bool WriteAt(uint64_t offset, const uint8_t*, size_t size) override { return offset + size <= limit_; }

private:
    uint64_t limit_;
};

TEST(AviWriter, ReportsAnOutputThatFails) {
    const FrameFormat f{P::Yuy2, 320, 240, false};
    std::vector<uint8_t> frame(FrameSize(f));
    {
        FailingSink none(0);
        AviWriter writer;
        // Open may succeed even with no room, so the failure is collected from the frames and from
        // Close instead.
        bool ok = writer.Open(&none, f, 333333);
        // The header may still sit in the muxer's buffer; it fails by the first frames or at the end.
        for (int i = 0; ok && i < 8; ++i) ok = writer.WriteFrame(frame.data(), frame.size());
        // Close is called only if the writer is still open. Its result is ANDed so an earlier
        // failure is kept.
        if (writer.isOpen()) ok = writer.Close() && ok;
        EXPECT_FALSE(ok);
    }
    {
        // The sink has room for two frames' worth of bytes. Eight frames go past that, so a
        // WriteFrame must fail, and Close must fail after it.
        FailingSink some(2 * frame.size());
        AviWriter writer;
        ASSERT_TRUE(writer.Open(&some, f, 333333));
        bool ok = true;
        for (int i = 0; ok && i < 8; ++i) ok = writer.WriteFrame(frame.data(), frame.size());
        EXPECT_FALSE(ok);
        EXPECT_FALSE(writer.Close());
    }
}

TEST(AviWriter, AFileCutShortStatesTheFramesItHoldsToWithinASecond) {
    // What a kill leaves is what the sink took so far: copy it while the writer is still open.
    TempDir dir;
    const std::string path = dir.File("growing.avi"), cut = dir.File("cut.avi");
    const FrameFormat f{P::Yuy2, 160, 120, false};
    constexpr int kFramesPerSecond = 25, kFrames = 70;
    auto sink = FileByteSink::Create(path);
    ASSERT_TRUE(sink);
    AviWriter writer;
    ASSERT_TRUE(writer.Open(sink.get(), f, 10000000 / kFramesPerSecond));
    TestPattern pattern;
    std::vector<uint8_t> frame(FrameSize(f));
    for (int i = 0; i < kFrames; ++i) {
        pattern.Render(i, f, frame.data(), frame.size());
        ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size()));
    }
    // The file is copied while the writer is still open, the way a killed process would leave it.
    ASSERT_EQ(RunCommand("cp '" + path + "' '" + cut + "' && echo ok"), "ok\n");
    const long header = HeaderFrameCount(cut);
    const long read = std::stol("0" + ProbeVideo(cut)["nb_read_frames"]);
    // The cut file's header must count at least all frames except the last second (70 − 25 = 45).
    // It must also claim no more frames than can be read.
    EXPECT_GE(header, kFrames - kFramesPerSecond);
    EXPECT_LE(header, read);
    EXPECT_GE(read, kFrames - kFramesPerSecond) << "all frames but the last second";
    EXPECT_GE(GstreamerFrameCount(cut), kFrames - kFramesPerSecond);

    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(HeaderFrameCount(path), kFrames);
    EXPECT_EQ(ProbeVideo(path)["nb_read_frames"], std::to_string(kFrames));
}

TEST(AviWriter, RefusesWhatAviCannotHold) {
    // The sink has plenty of room, so each refusal must come from Open's arguments and not from
    // the output.
    FailingSink sink(1 << 20);
    AviWriter writer;
    EXPECT_FALSE(writer.Open(&sink, {P::Yuy2, 320, 240, false}, 0)) << "no frame duration";
    EXPECT_FALSE(writer.Open(&sink, {P::Unknown, 320, 240, false}, 333333));
    EXPECT_FALSE(writer.Open(nullptr, {P::Yuy2, 320, 240, false}, 333333));
    EXPECT_FALSE(writer.isOpen());
}

TEST(AviWriter, LargeFilesGoOnPastOneGigabyte) {
    // 1920x1080 YUY2 frames are 4 MB: 300 of them pass the first RIFF's limit.
    TempDir dir;
    const std::string path = dir.File("large.avi");
    const FrameFormat f{P::Yuy2, 1920, 1080, false};
    auto sink = FileByteSink::Create(path);
    ASSERT_TRUE(sink);
    AviWriter writer;
    ASSERT_TRUE(writer.Open(sink.get(), f, 333333));
    // A frame is 1920 × 1080 × 2 = 4,147,200 bytes, so 300 frames come to about 1.24 GB.
    std::vector<uint8_t> frame(FrameSize(f));
    TestPattern pattern;
    for (int i = 0; i < 300; ++i) {
        // The pattern is rendered only every 50 frames, and the frames in between reuse the
        // buffer.
        if (i % 50 == 0) {
            ASSERT_GT(pattern.Render(i, f, frame.data(), frame.size()), 0u);
        }
        ASSERT_TRUE(writer.WriteFrame(frame.data(), frame.size()));
    }
    ASSERT_TRUE(writer.Close());
    sink.reset();
    // grep -c counts the lines that contain AVIX. "|| true" keeps the command going when grep
    // finds none and exits with an error.
    auto riff = RunCommand("grep -c AVIX '" + path + "' || true");
    EXPECT_NE(riff, "0\n") << "an OpenDML extension RIFF follows the first";
    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["nb_read_frames"], "300");
}

}  // namespace
}  // namespace tarnelo
