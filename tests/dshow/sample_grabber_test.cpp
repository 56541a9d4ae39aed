// The Sample Grabber: which types it takes, what it keeps, and that samples pass through unchanged.
#include <gtest/gtest.h>

#include <cstring>

#include "dshow/filters/sample_grabber.h"
#include "test_filters.h"
#include "testing/frame_sink.h"
#include "testing/frame_source.h"
#include "testing/live_objects.h"

namespace tarnelo::testing {
namespace {

// Each test creates the Sample Grabber by class id and reaches its pins by name through PinOf. The
// first test gives a fresh grabber one type per case and checks QueryAccept on Input: without a
// format block only the major type and subtype must match, a null subtype matches any, and no type
// takes all. The second test connects a FrameSource and a FrameSink, then calls Receive directly
// with two 96-byte samples. RGB24 at 8 by 4 is 8×3×4 = 96 bytes. The second sample holds 2+i at
// byte i, so a 10-byte copy ends with 11 and byte 95 is 97.
ComPtr<IBaseFilter> NewGrabber() {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC, IID_IBaseFilter, filter.put_void()), S_OK);
    return filter;
}

IPin* PinOf(IBaseFilter* filter, const char16_t* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin.get();  // the filter keeps it alive
}

TEST(SampleGrabber, AcceptsExactlyTheTypeItWasGiven) {
    AM_MEDIA_TYPE rgbAnySize{};
    rgbAnySize.majortype = MEDIATYPE_Video;
    rgbAnySize.subtype = MEDIASUBTYPE_RGB24;
    rgbAnySize.formattype = FORMAT_VideoInfo;
    AM_MEDIA_TYPE anyVideo{};
    anyVideo.majortype = MEDIATYPE_Video;
    MediaType exact = VideoType(MEDIASUBTYPE_RGB24, 8, 4);

    struct Case {
        const char* name;
        const AM_MEDIA_TYPE* set;
        MediaType offered;
        bool accepted;
    };
    const Case cases[] = {
        {"no format block: any size", &rgbAnySize, VideoType(MEDIASUBTYPE_RGB24, 640, 480), true},
        {"no format block: top-down too", &rgbAnySize, VideoType(MEDIASUBTYPE_RGB24, 640, -480), true},
        {"other subtype", &rgbAnySize, VideoType(MEDIASUBTYPE_RGB32, 640, 480), false},
        {"GUID_NULL subtype matches any", &anyVideo, VideoType(MEDIASUBTYPE_YUY2, 640, 480), true},
        {"format block must match", &exact.get(), VideoType(MEDIASUBTYPE_RGB24, 8, 4), true},
        {"format block differs", &exact.get(), VideoType(MEDIASUBTYPE_RGB24, 16, 4), false},
        {"nothing set takes all", nullptr, VideoType(MEDIASUBTYPE_YUY2, 8, 4), true},
    };
    for (const Case& c : cases) {
        auto grabber = NewGrabber();
        grabber.as<ISampleGrabber>()->SetMediaType(c.set);
        EXPECT_EQ(PinOf(grabber.get(), u"Input")->QueryAccept(&c.offered.get()), c.accepted ? S_OK : S_FALSE) << c.name;
    }
}

TEST(SampleGrabber, KeepsACopyOfTheLatestSampleAndPassesItOn) {
    long before = LiveObjectCount();
    {
        auto filter = NewGrabber();
        auto grabber = filter.as<ISampleGrabber>();
        AM_MEDIA_TYPE type{};
        EXPECT_EQ(grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);

        auto source =
            MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24, 8, 4)}, .frames = 0});
        auto sink = MakeComObject<FrameSink>();
        ASSERT_EQ(source->capture()->Connect(PinOf(filter.get(), u"Input"), nullptr), S_OK);
        ASSERT_EQ(PinOf(filter.get(), u"Output")->Connect(sink->input(), nullptr), S_OK);
        ASSERT_EQ(grabber->GetConnectedMediaType(&type), S_OK);
        EXPECT_EQ(MediaType(type), VideoType(MEDIASUBTYPE_RGB24, 8, 4));
        FreeMediaType(type);

        long size = 0;
        std::vector<uint8_t> out(200, 0xee);
        EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);  // buffering off
        grabber->SetBufferSamples(TRUE);
        EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), E_OUTOFMEMORY);  // nothing yet
        EXPECT_EQ(grabber->GetCurrentBuffer(nullptr, nullptr), E_POINTER);

        filter->Run(0);
        sink->Run(0);
        BaseInputPin* input = static_cast<SampleGrabber*>(filter.get())->input();
        for (uint8_t fill : {1, 2}) {
            ComPtr<MediaSample> sample = MediaSample::Make(96);
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            for (int i = 0; i < 96; ++i) data[i] = static_cast<uint8_t>(fill + i);
            ASSERT_EQ(input->Receive(sample.get()), S_OK);
        }
        EXPECT_EQ(sink->firstBytes(), (std::vector<uint8_t>{1, 2}));  // passed on unchanged

        ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
        EXPECT_EQ(size, 96);
        size = 10;  // a smaller buffer gets what fits
        ASSERT_EQ(grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(out.data())), S_OK);
        EXPECT_EQ(size, 10);
        EXPECT_EQ(out[0], 2);
        EXPECT_EQ(out[9], 11);
        EXPECT_EQ(out[10], 0xee);
        size = 200;  // a larger one gets the frame
        ASSERT_EQ(grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(out.data())), S_OK);
        EXPECT_EQ(size, 96);
        EXPECT_EQ(out[95], 97);
        EXPECT_EQ(out[96], 0xee);

        filter->Stop();
        sink->Stop();
        ComPtr<IPin>(PinOf(filter.get(), u"Input"))->Disconnect();
        source->capture()->Disconnect();
        PinOf(filter.get(), u"Output")->Disconnect();
        sink->input()->Disconnect();
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

}  // namespace
}  // namespace tarnelo::testing
