// The filter framework: negotiation, streaming through pins, stream control, and what pins report.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "dshow/base/media_sample.h"
#include "dshow/base/mem_allocator.h"
#include "test_filters.h"
#include "testing/frame_sink.h"
#include "testing/filter_wiring.h"
#include "testing/frame_source.h"
#include "testing/live_objects.h"

namespace tarnelo::testing {
namespace {

// The source offers YUY2, RGB24, RGB32 in that order and the sink accepts RGB32 and RGB24; YUY2 is
// refused, so RGB24 is the first type both accept, even though the sink lists RGB32 first.
TEST(PinNegotiation, PicksTheFirstTypeBothSidesAccept) {
    long before = LiveObjectCount();
    {
        auto source = MakeComObject<FrameSource>(FrameSourceOptions{
            .types = {VideoType(MEDIASUBTYPE_YUY2), VideoType(MEDIASUBTYPE_RGB24), VideoType(MEDIASUBTYPE_RGB32)},
            .frames = 0});
        auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.subtypes = {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24}});
        IPin* out = source->capture();
        IPin* in = sink->input();

        ASSERT_EQ(out->Connect(in, nullptr), S_OK);
        AM_MEDIA_TYPE mt{};
        // ConnectionMediaType fills a caller-owned structure, so FreeMediaType below frees only
        // its format block, not the stack struct.
        ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);  // the output's order wins
        FreeMediaType(mt);
        // A second Connect on a pin already connected fails rather than replacing the connection.
        EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);

        ComPtr<IPin> peer;
        ASSERT_EQ(in->ConnectedTo(peer.put()), S_OK);
        EXPECT_EQ(peer.get(), out);
        Unwire(out);
        // Once disconnected, ConnectedTo fails and also clears the out pointer, which the next
        // check relies on.
        EXPECT_EQ(in->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(peer, nullptr);
        // Disconnecting a pin with no connection is not an error: it returns S_FALSE.
        EXPECT_EQ(out->Disconnect(), S_FALSE);
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

// A complete type passed to Connect is used as given; it is not replaced by another candidate when
// refused.
TEST(PinNegotiation, GivenTypesAreTriedAsGiven) {
    auto source = MakeComObject<FrameSource>(
        FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_YUY2), VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0});
    auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.subtypes = {MEDIASUBTYPE_RGB24}});
    IPin* out = source->capture();
    IPin* in = sink->input();

    MediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
    // YUY2 is one of the source's types but the sink accepts only RGB24, so the given type is
    // refused.
    EXPECT_EQ(out->Connect(in, &yuy2.get()), VFW_E_TYPE_NOT_ACCEPTED);
    MediaType wrongSize = VideoType(MEDIASUBTYPE_RGB24, 16, 16);
    // RGB24 at 16 by 16 matches the sink's subtype, but the source refuses it.
    EXPECT_EQ(out->Connect(in, &wrongSize.get()), VFW_E_TYPE_NOT_ACCEPTED);  // the source cannot make it

    // A partial type filters the candidates.
    AM_MEDIA_TYPE partial{};
    // Only majortype and subtype are set, so this type acts as a filter over the source's
    // candidates rather than as the type to use.
    partial.majortype = MEDIATYPE_Video;
    partial.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(out->Connect(in, &partial), S_OK);
    // The negotiated type is the source's full RGB24 type, not the partial one passed in.
    EXPECT_EQ(sink->input()->mediaType(), VideoType(MEDIASUBTYPE_RGB24));
    Unwire(out);

    partial.subtype = MEDIASUBTYPE_RGB32;
    // No candidate of the source has subtype RGB32, so negotiation fails with
    // VFW_E_NO_ACCEPTABLE_TYPES.
    EXPECT_EQ(out->Connect(in, &partial), VFW_E_NO_ACCEPTABLE_TYPES);
    // A failed negotiation leaves neither pin half-connected.
    EXPECT_FALSE(sink->input()->IsConnected());
    EXPECT_FALSE(source->capture()->IsConnected());
}

TEST(PinNegotiation, RefusesWrongDirectionAndRunningFilters) {
    auto a = MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0});
    auto b = MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0});
    auto sink = MakeComObject<FrameSink>();
    // Two output pins cannot be connected to each other.
    EXPECT_EQ(a->capture()->Connect(b->capture(), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(sink->Run(0), S_OK);
    // Connecting to a pin whose filter is running is refused until it stops.
    EXPECT_EQ(a->capture()->Connect(sink->input(), nullptr), VFW_E_NOT_STOPPED);
    // Stopped so the sink does not outlive the test while running.
    sink->Stop();
}

TEST(PinInfo, ReportsOwnerNameCategoryAndTypes) {
    long before = LiveObjectCount();
    {
        auto source = MakeComObject<FrameSource>(FrameSourceOptions{
            .types = {VideoType(MEDIASUBTYPE_YUY2), VideoType(MEDIASUBTYPE_RGB24)}, .frames = 0, .previewPin = true});
        PIN_INFO info{};
        // QueryPinInfo adds a reference to pFilter, released below.
        ASSERT_EQ(source->preview()->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(source.get()));
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        EXPECT_EQ(std::u16string(info.achName), u"Preview");
        info.pFilter->Release();

        for (auto [pin, category] :
             {std::pair{source->capture(), PIN_CATEGORY_CAPTURE}, std::pair{source->preview(), PIN_CATEGORY_PREVIEW}}) {
            // Each output pin answers the pin category property set with its own category, capture
            // or preview.
            auto props = ComPtr<IPin>(pin).as<IKsPropertySet>();
            ASSERT_TRUE(props);
            GUID got{};
            DWORD returned = 0;
            ASSERT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &got, sizeof got, &returned),
                      S_OK);
            EXPECT_EQ(got, category);
            // The returned count is the size of the GUID written.
            EXPECT_EQ(returned, sizeof(GUID));
        }
        auto sink = MakeComObject<FrameSink>();
        // The input pin offers no category property but does take samples and stream control.
        EXPECT_FALSE(ComPtr<IPin>(sink->input()).as<IKsPropertySet>());
        EXPECT_TRUE(ComPtr<IPin>(sink->input()).as<IMemInputPin>());
        EXPECT_TRUE(ComPtr<IPin>(sink->input()).as<IAMStreamControl>());

        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(source->capture()->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE* got[3] = {};
        ULONG fetched = 0;
        // The source has two types, so asking for three returns two and S_FALSE; each returned
        // type belongs to the caller and is freed with DeleteMediaType.
        EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
        ASSERT_EQ(fetched, 2u);
        EXPECT_EQ(got[1]->subtype, MEDIASUBTYPE_RGB24);
        EXPECT_NE(got[0]->pbFormat, nullptr);
        DeleteMediaType(got[0]);
        DeleteMediaType(got[1]);

        ComPtr<IPin> found;
        // FindPin matches by pin name and hands back a reference held by found.
        EXPECT_EQ(source->FindPin(u"Preview", found.put()), S_OK);
        EXPECT_EQ(found.get(), static_cast<IPin*>(source->preview()));
        // An unknown name gives VFW_E_NOT_FOUND.
        EXPECT_EQ(source->FindPin(u"Nothing", found.put()), VFW_E_NOT_FOUND);
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST(Streaming, SamplesFlowThroughATransformUntilEndOfStream) {
    long before = LiveObjectCount();
    {
        auto source =
            MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 5});
        auto invert = MakeComObject<TestInvert>();
        auto sink = MakeComObject<FrameSink>();
        ASSERT_EQ(source->capture()->Connect(invert->input(), nullptr), S_OK);
        ASSERT_EQ(invert->output()->Connect(sink->input(), nullptr), S_OK);

        // Filters run downstream first, so no sample reaches a filter not yet running; they stop
        // upstream first, so the source ends before those it feeds.
        for (BaseFilter* f : std::initializer_list<BaseFilter*>{sink.get(), invert.get(), source.get()})
            ASSERT_EQ(f->Run(0), S_OK);
        EXPECT_TRUE(sink->WaitForEnd());
        for (BaseFilter* f : std::initializer_list<BaseFilter*>{source.get(), invert.get(), sink.get()}) f->Stop();

        // One first byte per frame, in order: five frames give 0xff down to 0xfb.
        EXPECT_EQ(sink->firstBytes(), (std::vector<uint8_t>{0xff, 0xfe, 0xfd, 0xfc, 0xfb}));
        // Both connections are undone so no pin keeps its peer alive past the live-object check.
        Unwire(source->capture());
        Unwire(invert->output());
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST(Streaming, StopWaitsForTheSampleInsideTheFilter) {
    auto source =
        MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = -1});
    auto sink = MakeComObject<FrameSink>();
    ASSERT_EQ(source->capture()->Connect(sink->input(), nullptr), S_OK);
    // The gate keeps the sink's render step from finishing, so a sample stays inside the sink.
    sink->HoldRender(true);
    sink->Run(0);
    source->Run(0);
    // Waits until a sample is actually held, so Stop below must wait for it.
    EXPECT_TRUE(sink->WaitUntilInsideRender());
    // Stopping joins the source's thread, which is inside the sink until the gate opens.
    std::thread stopper([&] {
        source->Stop();
        sink->Stop();
    });
    sink->HoldRender(false);
    stopper.join();
    size_t received = sink->count();
    EXPECT_GE(received, 1u);  // the held sample finished before Stop returned
    ComPtr<MediaSample> late = MediaSample::Make(16);
    // After Stop the input refuses samples with VFW_E_WRONG_STATE and counts nothing more.
    EXPECT_EQ(sink->input()->Receive(late.get()), VFW_E_WRONG_STATE);
    EXPECT_EQ(sink->count(), received);
    Unwire(source->capture());
}

TEST(StreamControl, StartAndStopDecideWhichTimesPass) {
    auto sink = MakeComObject<FrameSink>();
    BasePin* pin = sink->input();
    const REFERENCE_TIME zero = 0, ten = 10, twenty = 20;
    // start and stop point at times or are null; times pairs each stream time with whether it
    // should pass.
    struct Case {
        const char* name;
        const REFERENCE_TIME* start;
        const REFERENCE_TIME* stop;
        std::vector<std::pair<REFERENCE_TIME, bool>> times;
    };
    // The window case shows start is inclusive and stop exclusive: 10 and 19 pass, 9 and 20 do
    // not.
    const Case cases[] = {
        {"null start is now, null stop is never", nullptr, nullptr, {{-5, true}, {0, true}, {1LL << 60, true}}},
        {"window", &ten, &twenty, {{9, false}, {10, true}, {19, true}, {20, false}}},
        {"stop equal to start holds everything", &zero, &zero, {{-1, false}, {0, false}, {100, false}}},
        {"stop before start holds everything", &twenty, &ten, {{5, false}, {15, false}, {25, false}}},
        {"open end", &ten, nullptr, {{9, false}, {10, true}, {1LL << 60, true}}},
    };
    for (const Case& c : cases) {
        // Both are set for every case, so each case starts from its own start and stop, never from
        // the previous case's.
        pin->StartAt(c.start, 0);
        pin->StopAt(c.stop, FALSE, 0);
        for (auto [time, passes] : c.times)
            EXPECT_EQ(pin->StreamControlPasses(time), passes) << c.name << " at " << time;
    }
}

TEST(StreamControl, GetInfoReportsWhatWasSet) {
    auto sink = MakeComObject<FrameSink>();
    BasePin* pin = sink->input();
    const REFERENCE_TIME ten = 10, twenty = 20;
    pin->StartAt(&ten, 7);
    // TRUE asks for one extra sample after stop, reported below as AM_STREAM_INFO_STOP_SEND_EXTRA.
    pin->StopAt(&twenty, TRUE, 9);
    AM_STREAM_INFO info{};
    ASSERT_EQ(pin->GetInfo(&info), S_OK);
    EXPECT_EQ(info.tStart, 10);
    EXPECT_EQ(info.tStop, 20);
    EXPECT_EQ(info.dwStartCookie, 7u);
    EXPECT_EQ(info.dwStopCookie, 9u);
    // Stopped, its stream time is 0: before the start, so it discards.
    EXPECT_EQ(info.dwFlags, DWORD{AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED |
                                  AM_STREAM_INFO_STOP_SEND_EXTRA | AM_STREAM_INFO_DISCARDING});
    // Null start and stop clear both times, so no flag is left.
    pin->StartAt(nullptr, 0);
    pin->StopAt(nullptr, FALSE, 0);
    ASSERT_EQ(pin->GetInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 0u);
    // A null destination is refused with E_POINTER.
    EXPECT_EQ(pin->GetInfo(nullptr), E_POINTER);
}

TEST(StreamControl, HeldOutputDeliversNothing) {
    auto source = MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24)}, .frames = 3});
    auto sink = MakeComObject<FrameSink>();
    ASSERT_EQ(source->capture()->Connect(sink->input(), nullptr), S_OK);
    const REFERENCE_TIME zero = 0;
    // Start and stop both at zero hold every sample, as the stop-equal-to-start case above shows.
    source->capture()->StartAt(&zero, 0);
    source->capture()->StopAt(&zero, FALSE, 0);
    sink->Run(0);
    source->Run(0);
    // End of stream still reaches the sink, so the wait succeeds though no sample is delivered.
    EXPECT_TRUE(sink->WaitForEnd());
    source->Stop();
    sink->Stop();
    EXPECT_EQ(sink->count(), 0u);
    // The source made all three frames; stream control held them at its output.
    EXPECT_EQ(source->produced(), 3);
    Unwire(source->capture());
}

TEST(Allocator, ReusesBuffersAndRefusesWhenDecommitted) {
    auto allocator = MakeComObject<MemAllocator>();
    ComPtr<IMediaSample> sample;
    // GetBuffer needs properties first, then a Commit.
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_SIZENOTSET);
    // ALLOCATOR_PROPERTIES is count, size, alignment, prefix: one buffer of 100 bytes.
    ALLOCATOR_PROPERTIES want{1, 100, 1, 0}, got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);

    // Never blocks: a second buffer while the first is out.
    ComPtr<IMediaSample> second;
    ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    // Only one buffer was asked for, yet a second succeeds: the allocator makes another instead of
    // blocking.
    ASSERT_EQ(allocator->GetBuffer(second.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetSize(), 100);
    // The actual length cannot exceed the 100-byte buffer.
    EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    sample = nullptr;
    second = nullptr;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    // The ten requests are met from the two buffers already made, so no third is created.
    EXPECT_EQ(allocator->BuffersCreated(), 2u);

    allocator->Decommit();
    // After Decommit, GetBuffer is refused again.
    EXPECT_EQ(allocator->GetBuffer(second.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

// Pages of a sample's memory the kernel holds, as mincore sees them.
size_t ResidentPages(IMediaSample* sample) {
    std::shared_ptr<const FrameMemory> memory = MediaSample::MemoryOf(sample);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // One byte per page, rounded up: 6220800 bytes with 4096-byte pages need 1519 entries.
    std::vector<unsigned char> resident((memory->size() + page - 1) / page);
    EXPECT_EQ(mincore(const_cast<uint8_t*>(memory->data()), memory->size(), resident.data()), 0);
    size_t n = 0;
    // Only the low bit of each mincore byte says whether the page is resident; the other bits are
    // not counted.
    for (unsigned char r : resident) n += r & 1;
    return n;
}

// Buffers of frames that are written on every frame are faulted in when made, not on the stream; buffers of
// frames filled only when read (a grabber's converted frame) cost memory only once written.
TEST(Allocator, BuffersAreResidentWhenMadeOnlyIfEveryFrameIsWritten) {
    // 1920 × 1080 × 3 = 6220800 bytes, several pages, so residency is measured over many pages.
    constexpr long kBytes = 1920 * 1080 * 3;  // a large frame, in a memory file
    // Rounded up the same way ResidentPages counts, so the two agree.
    const size_t pages = (kBytes + sysconf(_SC_PAGESIZE) - 1) / sysconf(_SC_PAGESIZE);
    for (auto [how, residentWhenMade] :
         {std::pair{FrameMemory::Pages::TouchedNow, pages}, std::pair{FrameMemory::Pages::OnFirstUse, size_t{0}}}) {
        auto allocator = MakeComObject<MemAllocator>();
        // Set before SetProperties and Commit, which create the buffers.
        allocator->SetPages(how);
        ALLOCATOR_PROPERTIES want{2, kBytes, 1, 0}, got{};
        ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(ResidentPages(sample.get()), residentWhenMade);
        BYTE* data = nullptr;
        ASSERT_EQ(sample->GetPointer(&data), S_OK);
        // Writing every byte touches every page, so both modes end with all pages resident.
        std::memset(data, 0x80, kBytes);
        EXPECT_EQ(ResidentPages(sample.get()), pages) << "written, every page is there";
    }
}

}  // namespace
}  // namespace tarnelo::testing
