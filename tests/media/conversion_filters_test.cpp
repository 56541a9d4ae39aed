// The colour converter and the MJPEG and H.264 decoders, harness style: push frames in, look at what comes out.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "dshow/filters/colour_converter.h"
#include "dshow/filters/decoder_filters.h"
#include "dshow/filters/sample_grabber.h"
#include "dshow/filters/smart_tee.h"
#include "dshow/filters/video_format.h"
#include "media/jpeg_encoder.h"
#include "media/test_pattern.h"
#include "media_test_support.h"
#include "testing/filter_wiring.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"
#include "testing/push_source.h"

namespace tarnelo {
namespace {

using namespace testing_media;
using testing::FrameSink;
using testing::FrameSinkOptions;
using testing::PushSource;
using testing::RunAll;
using testing::StopAll;
using testing::Unwire;
using P = PixelFormat;
// The pattern frame size every filter test uses.
constexpr int kW = 160, kH = 120;
// REFERENCE_TIME counts 100 ns units, so 400000 is 40 ms a frame (25 frames per second), matching
// the encoder's time base in H264Stream.
constexpr REFERENCE_TIME kDuration = 400000;

// Renders pattern frame `frame` in format f, as the bytes a camera of that format would send.
std::vector<uint8_t> Pattern(uint64_t frame, const FrameFormat& f) {
    TestPattern pattern;
    // A compressed JPEG has no fixed size, so MJPEG gets the encoder's upper bound; raw formats
    // get exactly FrameSize(f).
    std::vector<uint8_t> out(f.pixels == P::Mjpeg ? JpegEncoder::MaxEncodedSize(f.width, f.height) : FrameSize(f));
    // Render returns the bytes it wrote; shrinking to that trims the unused tail of an MJPEG
    // buffer, so only the JPEG itself is pushed.
    out.resize(pattern.Render(frame, f, out.data(), out.size()));
    return out;
}

// Pushes frames 0..n-1 of the pattern in `in` through `filter` and returns what came out.
template <class Filter>
std::vector<FrameSink::Frame> Through(Filter* filter, const FrameFormat& in, int n, AM_MEDIA_TYPE* outType,
                                      const std::vector<std::vector<uint8_t>>& extra = {}) {
    // MJPEG input also gets a 1 << 20 second argument; raw input passes 0.
    auto source = MakeComObject<PushSource>(VideoTypeFor(in, kDuration), in.pixels == P::Mjpeg ? 1 << 20 : 0);
    auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video});
    EXPECT_EQ(source->pin()->Connect(filter->input(), nullptr), S_OK);
    EXPECT_EQ(filter->output()->Connect(sink->input(), nullptr), S_OK);
    // Fills outType with the type the filter and sink agreed on; the caller owns it and must
    // FreeMediaType it.
    filter->output()->ConnectionMediaType(outType);
    // Listed sink first, so each filter is running before anything upstream can deliver to it.
    EXPECT_EQ(RunAll({sink.get(), filter, source.get()}), S_OK);
    // Frame i is stamped i * kDuration, so the tests can check that start times pass through
    // unchanged.
    for (int i = 0; i < n; ++i) EXPECT_EQ(source->Push(Pattern(i, in), i * kDuration, kDuration), S_OK);
    // Extra samples follow the n frames at time n * kDuration with their results unchecked. Only n
    // outputs are waited for, so a test must not count on frames these produce.
    for (const auto& bytes : extra) source->Push(bytes, n * kDuration, kDuration);
    EXPECT_TRUE(sink->WaitFor(n));
    // Stopped upstream first, then both connections undone, so the callers' live-object counts can
    // return to where they started.
    StopAll({source.get(), filter, sink.get()});
    Unwire(source->pin());
    Unwire(filter->output());
    return sink->frames();
}

// Judged against ffmpeg's own conversion of the same input (libswscale), which a flip, a mirror or a swap of
// red and blue in ours would not match.
TEST(ColourConverter, TurnsEveryInputIntoTheBottomUpRgb24Picture) {
    // The live-object count before the cases run; compared at the end to show every filter, pin
    // and sample made here was released.
    const auto before = testing::CountLive();
    const FrameFormat dib{P::Rgb24, kW, kH, true};
    TempDir dir;
    const struct {
        const char* name;
        FrameFormat in;
        // Mean per-byte difference allowed against ffmpeg's result.
        double tolerance;  // two converters' rounding; I420 also upsamples its chroma rows differently
    } cases[] = {{"yuy2", {P::Yuy2, kW, kH, false}, 2.0},
                 {"rgb32", {P::Rgb32, kW, kH, true}, 0.01},
                 {"rgb32 top-down", {P::Rgb32, kW, kH, false}, 0.01},
                 {"i420", {P::I420, kW, kH, false}, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto converter = MakeComObject<ColourConverter>();
        AM_MEDIA_TYPE out{};
        // Three frames per case, so a converter that reused its first result would differ on
        // frames 1 and 2.
        auto frames = Through(converter.get(), c.in, 3, &out);
        FrameFormat got;
        REFERENCE_TIME duration = 0;
        ASSERT_TRUE(ReadVideoFormat(out, &got, &duration));
        FreeMediaType(out);
        // Whatever the input, the first output type is bottom-up RGB24 at the input's size.
        EXPECT_EQ(got, dib) << "RGB24, bottom-up, same size, first";
        EXPECT_EQ(duration, kDuration);
        ASSERT_EQ(frames.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(frames[i].start, i * kDuration) << "times pass through";
            // ffmpeg converts the same pattern frame through a scratch file, giving an independent
            // reference for frame i.
            const std::vector<uint8_t> theirs = FfmpegConvert(c.in, Pattern(i, c.in), dib, dir.File("frame"));
            ASSERT_EQ(theirs.size(), FrameSize(dib));
            EXPECT_LE(MeanDifference(frames[i].data, theirs), c.tolerance) << "frame " << i;
        }
    }
    EXPECT_EQ(testing::CountLive(), before);
}

TEST(ColourConverter, OffersOutputsOnlyForAnInputItTakes) {
    auto converter = MakeComObject<ColourConverter>();
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(converter->output()->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* t = nullptr;
    // Until an input type is known there is nothing to offer, so the enumerator yields no type.
    EXPECT_NE(types->Next(1, &t, nullptr), S_OK) << "nothing before the input is connected";

    const struct {
        const char* name;
        MediaType type;
    } refused[] = {{"mjpeg", VideoTypeFor({P::Mjpeg, kW, kH, false}, kDuration)},
                   {"odd yuy2", MediaType::Video(MEDIASUBTYPE_YUY2, 161, kH, kDuration)},
                   {"no format", MediaType()}};
    // Each refused type stands for a different reason: a compressed input, a YUY2 width of 161
    // (YUY2 packs pixel pairs, so width must be even), and a type with no format block.
    for (const auto& r : refused) EXPECT_NE(converter->CheckInputType(r.type.get()), S_OK) << r.name;

    MediaType yuy2 = VideoTypeFor({P::Yuy2, kW, kH, false}, kDuration);
    MediaType first, second, third;
    // For YUY2 in, exactly two outputs are offered: index 0 is RGB24, index 1 RGB32, and index 2
    // fails.
    ASSERT_TRUE(converter->GetOutputType(yuy2.get(), 0, &first));
    ASSERT_TRUE(converter->GetOutputType(yuy2.get(), 1, &second));
    EXPECT_FALSE(converter->GetOutputType(yuy2.get(), 2, &third));
    EXPECT_EQ(first->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(second->subtype, MEDIASUBTYPE_RGB32);
    // The output pin judges a type against the connected input, so even its own first offer is
    // refused while the input is unconnected.
    EXPECT_NE(converter->output()->QueryAccept(&first.get()), S_OK) << "input not connected";
    // Top-down RGB24 is fine when downstream asks for it.
    EXPECT_EQ(converter->CheckTransform(yuy2.get(), VideoTypeFor({P::Rgb24, kW, kH, false}, kDuration).get()), S_OK);
    // Same format at half the height: the converter only changes pixel formats, never sizes.
    EXPECT_NE(converter->CheckTransform(yuy2.get(), VideoTypeFor({P::Rgb24, kW, kH / 2, true}, kDuration).get()), S_OK)
        << "no scaling";
}

// The grabber reads the converted frame only for a snapshot, so the converter converts it then: the picture must
// be the frame the grabber kept, whatever the source did with its buffers since, and outlive the stream.
TEST(ColourConverter, GivesTheGrabberTheFrameItKeptWhenItIsRead) {
    const auto before = testing::CountLive();
    {
        const FrameFormat yuy2{P::Yuy2, kW, kH, false}, dib{P::Rgb24, kW, kH, true};
        auto source = MakeComObject<PushSource>(VideoTypeFor(yuy2, kDuration));
        auto converter = MakeComObject<ColourConverter>();
        auto grabber = MakeComObject<SampleGrabber>();
        ASSERT_EQ(source->pin()->Connect(converter->input(), nullptr), S_OK);
        ASSERT_EQ(converter->output()->Connect(grabber->input(), nullptr), S_OK);
        // Makes the grabber keep the latest sample so GetCurrentBuffer can return it later.
        grabber->SetBufferSamples(TRUE);
        ASSERT_EQ(RunAll({grabber.get(), converter.get(), source.get()}), S_OK);
        // Asks twice: first with a null buffer to learn the size, then with a buffer of that size
        // to copy the picture.
        auto read = [&] {
            long size = 0;
            EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
            std::vector<uint8_t> out(static_cast<size_t>(size));
            EXPECT_EQ(grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(out.data())), S_OK);
            return out;
        };
        for (int i = 0; i < 2; ++i) ASSERT_EQ(source->Push(Pattern(i, yuy2), i * kDuration, kDuration), S_OK);
        // Two frames in, and the grabber holds frame 1, converted to the DIB layout.
        EXPECT_LE(MeanDifference(read(), Pattern(1, dib)), 0.01);
        // A short frame, dropped by the converter, lands in whichever buffer the source has free; the grabber
        // then has no current frame (a snapshot would be older than the camera's last) until the next one.
        const std::vector<uint8_t> noise(FrameSize(yuy2) / 2, 0x5a);
        // The push succeeds even though the converter drops this frame.
        ASSERT_EQ(source->Push(noise, 2 * kDuration, kDuration), S_OK);
        long size = 0;
        // The grabber reports no current frame rather than handing back frame 1.
        EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), E_OUTOFMEMORY) << "no frame since the lost one";
        ASSERT_EQ(source->Push(Pattern(3, yuy2), 3 * kDuration, kDuration), S_OK);
        // Good, short, good: the last whole frame is 5, so a result matching 5 shows the frame at
        // 4 was dropped and did not clear the one after it.
        ASSERT_EQ(source->Push(noise, 4 * kDuration, kDuration), S_OK);
        ASSERT_EQ(source->Push(Pattern(5, yuy2), 5 * kDuration, kDuration), S_OK);
        StopAll({source.get(), converter.get(), grabber.get()});
        Unwire(source->pin());
        Unwire(converter->output());
        // Read only after stopping and unwiring, so the kept picture must not depend on the
        // source's buffers still being alive.
        const auto kept = read();
        EXPECT_LE(MeanDifference(kept, Pattern(5, dib)), 0.01) << "the last whole frame, read after the stream";
        EXPECT_EQ(read(), kept) << "the same on every read";
    }
    EXPECT_EQ(testing::CountLive(), before);
}

// The camera's frames reach the grabber through the decoder and the tee, as in a graph that previews and
// snaps: a damaged frame costs that frame only, and until the next good one there is no current frame to
// snap, rather than the one before it.
TEST(MjpegDecoder, GrabberHasNoFrameOlderThanTheCamerasLast) {
    const FrameFormat mjpeg{P::Mjpeg, kW, kH, false}, dib{P::Rgb24, kW, kH, true};
    const auto before = testing::CountLive();
    {
        auto source = MakeComObject<PushSource>(VideoTypeFor(mjpeg, kDuration), 1 << 20);
        auto decoder = MakeComObject<MjpegDecoder>();
        auto tee = MakeComObject<SmartTee>();
        auto grabber = MakeComObject<SampleGrabber>();
        ASSERT_EQ(source->pin()->Connect(decoder->input(), nullptr), S_OK);
        MediaType want = VideoTypeFor(dib, kDuration);
        // The decoder's output is forced to bottom-up RGB24, the format the grabber then receives
        // through the tee.
        ASSERT_EQ(decoder->output()->Connect(tee->input(), &want.get()), S_OK);
        ComPtr<IPin> capture;
        // Only the tee's capture pin is connected; the grabber sits where a snapshot path would.
        ASSERT_EQ(tee->FindPin(u"Capture", capture.put()), S_OK);
        ASSERT_EQ(capture->Connect(grabber->input(), nullptr), S_OK);
        grabber->SetBufferSamples(TRUE);
        ASSERT_EQ(RunAll({grabber.get(), tee.get(), decoder.get(), source.get()}), S_OK);
        // Returns the first call's result as is, so a missing frame shows as its error code
        // instead of being hidden by the second call.
        auto current = [&](std::vector<uint8_t>* out) {
            long size = 0;
            HRESULT hr = grabber->GetCurrentBuffer(&size, nullptr);
            if (hr != S_OK) return hr;
            out->resize(static_cast<size_t>(size));
            return grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(out->data()));
        };
        // The eight bytes pushed as a damaged frame in this test.
        const std::vector<uint8_t> damaged = {0xFF, 0xD8, 0xFF, 0xF4, 0x00, 0x04, 0x01, 0x02};
        std::vector<uint8_t> frame;
        ASSERT_EQ(source->Push(Pattern(0, mjpeg), 0, kDuration), S_OK);
        ASSERT_EQ(current(&frame), S_OK);
        // Three damaged frames in a row: after each one the grabber must still have no frame, not
        // the good frame 0.
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(source->Push(damaged, i * kDuration, kDuration), S_OK);
            EXPECT_EQ(current(&frame), E_OUTOFMEMORY) << "after damaged frame " << i;
        }
        ASSERT_EQ(source->Push(Pattern(4, mjpeg), 4 * kDuration, kDuration), S_OK);
        ASSERT_EQ(current(&frame), S_OK) << "the next good frame decodes";
        // The decoded frame is closer to pattern 4 than to pattern 0, so it is the new frame and
        // not a stale copy.
        EXPECT_LT(MeanDifference(frame, Pattern(4, dib)), MeanDifference(frame, Pattern(0, dib)))
            << "the new frame, not the one before the damage";
        // An absolute bound too, since being closer to 4 than to 0 alone would allow a poor
        // decode.
        EXPECT_LT(MeanDifference(frame, Pattern(4, dib)), 3.0);
        StopAll({source.get(), decoder.get(), tee.get(), grabber.get()});
        Unwire(source->pin());
        Unwire(decoder->output());
        Unwire(capture.get());
    }
    EXPECT_EQ(testing::CountLive(), before);
}

TEST(MjpegDecoder, DecodesIntoEachOutputAndDropsBrokenFrames) {
    const FrameFormat mjpeg{P::Mjpeg, kW, kH, false};
    const struct {
        const char* name;
        FrameFormat out;
    } cases[] = {{"rgb32 top-down", {P::Rgb32, kW, kH, false}},
                 {"rgb24", {P::Rgb24, kW, kH, true}},
                 {"yuy2", {P::Yuy2, kW, kH, false}},
                 {"i420", {P::I420, kW, kH, false}}};
    const auto before = testing::CountLive();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = MakeComObject<MjpegDecoder>();
        auto source = MakeComObject<PushSource>(VideoTypeFor(mjpeg, kDuration), 1 << 20);
        auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video});
        ASSERT_EQ(source->pin()->Connect(decoder->input(), nullptr), S_OK);
        MediaType want = VideoTypeFor(c.out, kDuration);
        // Each case asks for its output format explicitly when connecting the decoder to the sink.
        ASSERT_EQ(decoder->output()->Connect(sink->input(), &want.get()), S_OK);
        ASSERT_EQ(RunAll({sink.get(), decoder.get(), source.get()}), S_OK);
        std::vector<uint8_t> broken(500, 0xAB);
        EXPECT_EQ(source->Push(Pattern(0, mjpeg), 0, kDuration), S_OK);
        // The 500 bytes of 0xAB are accepted by the push; the decoder then drops them instead of
        // failing the stream.
        EXPECT_EQ(source->Push(broken, kDuration, kDuration), S_OK) << "a broken frame is no failure";
        EXPECT_EQ(source->Push(Pattern(2, mjpeg), 2 * kDuration, kDuration), S_OK);
        ASSERT_TRUE(sink->WaitFor(2));
        StopAll({source.get(), decoder.get(), sink.get()});
        auto frames = sink->frames();
        // Only the two good frames arrive.
        ASSERT_EQ(frames.size(), 2u) << "the broken frame is dropped";
        // The second output keeps its own input's start time, 2 * kDuration, so dropping a frame
        // does not renumber the ones after it.
        EXPECT_EQ(frames[1].start, 2 * kDuration);
        // Compared with the pattern rendered directly in the output format, so no separate
        // conversion takes part in the check.
        EXPECT_LT(MeanDifference(frames[1].data, Pattern(2, c.out)), 3.0);
        Unwire(source->pin());
        Unwire(decoder->output());
    }
    EXPECT_EQ(testing::CountLive(), before);

    auto decoder = MakeComObject<MjpegDecoder>();
    MediaType in = VideoTypeFor(mjpeg, kDuration), first;
    ASSERT_TRUE(decoder->GetOutputType(in.get(), 0, &first));
    // First what a renderer shows as it is, so that a preview decodes once; a grabber's RGB24 comes after.
    EXPECT_EQ(first->subtype, MEDIASUBTYPE_RGB32);
    // A negative biHeight marks a top-down DIB.
    EXPECT_LT(first.videoInfo()->bmiHeader.biHeight, 0) << "top-down";
    // The MJPEG decoder takes compressed input only, so raw YUY2 is refused.
    EXPECT_NE(decoder->CheckInputType(VideoTypeFor({P::Yuy2, kW, kH, false}, kDuration).get()), S_OK);
}

// Frames 0..n-1 of the pattern as an H.264 stream, one access unit each, the first a key frame; made by
// libavcodec's own encoder.
std::vector<std::vector<uint8_t>> H264Stream(int n) {
    std::vector<std::vector<uint8_t>> units;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    // Without an H.264 encoder the list stays empty, and the test skips.
    if (!codec) return units;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // YUV420P is ffmpeg's name for the I420 layout the pattern renders; a 1/25 time base matches
    // kDuration.
    c->width = kW, c->height = kH, c->pix_fmt = AV_PIX_FMT_YUV420P, c->time_base = {1, 25};
    // With no B-frames, and with the zerolatency tuning below, each frame comes out as its own
    // unit in display order.
    c->max_b_frames = 0;
    // av_opt_set results are not checked, so an encoder without these options still opens.
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "x264-params", "log=-1", 0);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = c->pix_fmt, frame->width = kW, frame->height = kH;
    // If opening or allocating fails, no units are made and the caller sees too few.
    if (avcodec_open2(c, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        for (int i = 0; i < n; ++i) {
            std::vector<uint8_t> i420 = Pattern(i, {P::I420, kW, kH, false});
            // The encoder may still hold the previous frame's buffers; this gives a buffer that
            // can be written before copying over it.
            av_frame_make_writable(frame);
            // Copied row by row because linesize can exceed kW with padding, while the pattern's
            // rows are packed.
            for (int y = 0; y < kH; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], &i420[y * kW], kW);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < kH / 2; ++y)
                    std::memcpy(frame->data[plane] + y * frame->linesize[plane],
                                &i420[kW * kH + (plane - 1) * (kW / 2) * (kH / 2) + y * (kW / 2)], kW / 2);
            frame->pts = i;
            avcodec_send_frame(c, frame);
            // Takes every packet the encoder has ready after this frame, so units follow frame
            // order.
            while (avcodec_receive_packet(c, packet) == 0) {
                units.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        }
    }
    // Freed on every path, including when opening failed.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return units;
}

TEST(H264Decoder, DecodesAStreamInOrderAndDropsBrokenFrames) {
    const std::vector<std::vector<uint8_t>> units = H264Stream(4);
    // Skips unless the encoder gave exactly one unit for each of the four frames.
    if (units.size() != 4) GTEST_SKIP() << "libavcodec has no H.264 encoder here to make the stream";
    const FrameFormat h264{P::H264, kW, kH, false}, dib{P::Rgb24, kW, kH, true};
    const auto before = testing::CountLive();
    {
        auto decoder = MakeComObject<H264Decoder>();
        auto source = MakeComObject<PushSource>(VideoTypeFor(h264, kDuration), 1 << 20);
        auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video});
        ASSERT_EQ(source->pin()->Connect(decoder->input(), nullptr), S_OK);
        MediaType want = VideoTypeFor(dib, kDuration);
        ASSERT_EQ(decoder->output()->Connect(sink->input(), &want.get()), S_OK);
        ASSERT_EQ(RunAll({sink.get(), decoder.get(), source.get()}), S_OK);
        // A broken unit between two frames: dropped, and the frames after it still decode from the ones before.
        EXPECT_EQ(source->Push(units[0], 0, kDuration), S_OK);
        EXPECT_EQ(source->Push(units[1], kDuration, kDuration), S_OK);
        // The broken unit takes time 2 * kDuration, between units 1 and 2, so units 2 and 3 must
        // still decode from the reference frames before it.
        EXPECT_EQ(source->Push(std::vector<uint8_t>(500, 0xAB), 2 * kDuration, kDuration), S_OK);
        EXPECT_EQ(source->Push(units[2], 3 * kDuration, kDuration), S_OK);
        EXPECT_EQ(source->Push(units[3], 4 * kDuration, kDuration), S_OK);
        // Four pictures are expected, one per good unit.
        ASSERT_TRUE(sink->WaitFor(4));
        StopAll({source.get(), decoder.get(), sink.get()});
        auto frames = sink->frames();
        ASSERT_EQ(frames.size(), 4u) << "one picture per access unit, none for the broken one";
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            // frames[i] comes from units[i], so it must match pattern frame i in upright bottom-up
            // RGB24.
            EXPECT_LT(MeanDifference(frames[i].data, Pattern(i, dib)), 4.0) << "the picture encoded, upright";
        }
        // The picture after the broken unit carries its own push time, 3 * kDuration, not the
        // broken unit's 2 * kDuration.
        EXPECT_EQ(frames[2].start, 3 * kDuration);
        Unwire(source->pin());
        Unwire(decoder->output());
    }
    EXPECT_EQ(testing::CountLive(), before);
}

}  // namespace
}  // namespace tarnelo
