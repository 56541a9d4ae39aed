// The virtual camera's own pages in the property frame: they really change the picture and the format.
#include <functional>
#include <string>
#include <vector>

#include "devices/pages/stream_format_page.h"
#include "devices/pages/video_proc_amp_page.h"
#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/filters/video_format.h"
#include "dshow/media_type.h"
#include "dshow/platform_clsids.h"
#include "media/test_pattern.h"
#include "ole/ole_fixture.h"
#include "ole/property_frame.h"
#include "testing/filter_wiring.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"

namespace tarnelo::testing {
namespace {

// A control on the page showing in the frame.
Window* PageControl(HWND frame, int id) {
    // Searches only the visible dialog, which is the page now selected in the frame; returns null
    // if no control on it has the id.
    UserModel& model = UserModel::Get();
    for (HWND page : model.Find(frame)->children) {
        Window* p = model.Find(page);
        if (p->kind != WindowKind::Dialog || !p->visible()) continue;
        for (HWND c : p->children)
            if (Window* w = model.Find(c); w->id == id) return w;
    }
    return nullptr;
}

// Each test gets its own virtual camera, plus the camera's proc amp interface. The user calls made
// before OpenPages queue a script that plays while the frame is modal, so values captured in those
// lambdas are checked only after OpenPages returns.
class CameraPagesTest : public OleTest {
protected:
    // The pages an object lists, shown in the frame as the program shows them.
    HRESULT OpenPages(IUnknown* object) {
        // OpenPages asks the object for its page CLSIDs and opens a modal frame over that single
        // object. It returns once the script closes the frame, and it frees the list whether or
        // not the call succeeded.
        auto specify = ComPtr<IUnknown>(object).as<ISpecifyPropertyPages>();
        if (!specify) return E_NOINTERFACE;
        CAUUID list{};
        HRESULT hr = specify->GetPages(&list);
        if (SUCCEEDED(hr))
            hr = OleCreatePropertyFrame(owner, 30, 30, nullptr, 1, &object, list.cElems, list.pElems, 0, 0, nullptr);
        CoTaskMemFree(list.pElems);
        return hr;
    }
    // Casting through IBaseFilter picks a single IUnknown base of the camera.
    IUnknown* filter() const { return static_cast<IBaseFilter*>(camera.get()); }
    // The stream configuration is on the capture pin, not on the filter.
    ComPtr<IAMStreamConfig> config() const {
        return ComPtr<IPin>(static_cast<IPin*>(camera->pin())).as<IAMStreamConfig>();
    }
    // A failed Get is recorded as a test failure, and 0 is returned.
    LONG Value(LONG property) const {
        LONG value = 0, flags = 0;
        EXPECT_EQ(amp->Get(property, &value, &flags), S_OK);
        return value;
    }
    // The next frame the camera streams, after connecting to a collector of its frames.
    std::vector<uint8_t> NextFrame(MediaType* connected) {
        // The sink starts before the camera and is stopped after it. The pin is unwired afterwards
        // so a later call can connect it again. An empty vector means no frame arrived.
        auto sink = MakeComObject<FrameSink>(FrameSinkOptions{.majortype = MEDIATYPE_Video});
        EXPECT_EQ(camera->pin()->Connect(sink->input(), nullptr), S_OK);
        camera->pin()->ConnectionMediaType(connected->ptr());
        EXPECT_EQ(RunAll({sink.get(), camera.get()}), S_OK);
        EXPECT_TRUE(sink->WaitFor(1));
        StopAll({camera.get(), sink.get()});
        Unwire(camera->pin());
        auto frames = sink->frames();
        return frames.empty() ? std::vector<uint8_t>{} : frames[0].data;
    }

    ComPtr<VirtualCamera> camera = MakeComObject<VirtualCamera>(VirtualCameraOptions{false});
    ComPtr<IAMVideoProcAmp> amp = ComPtr<IBaseFilter>(camera.get()).as<IAMVideoProcAmp>();
};

TEST_F(CameraPagesTest, FilterAndCapturePinEachListTheirPage) {
    const struct {
        const char* name;
        IUnknown* object;
        CLSID page;
        std::u16string tab;
    } cases[] = {{"filter", filter(), CLSID_TarneloImagePropertyPage, u"Video Proc Amp"},
                 {"stream configuration", config().get(), CLSID_TarneloStreamFormatPropertyPage, u"Stream Format"}};
    // Each object must list exactly one page. Its first tab caption is read while the frame is
    // open, and then Cancel closes the frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto specify = ComPtr<IUnknown>(c.object).as<ISpecifyPropertyPages>();
        ASSERT_TRUE(specify);
        CAUUID list{};
        ASSERT_EQ(specify->GetPages(&list), S_OK);
        ASSERT_EQ(list.cElems, 1u);
        EXPECT_EQ(list.pElems[0], c.page);
        CoTaskMemFree(list.pElems);
        std::u16string tab;
        user->Do([&] { tab = UserModel::Get().Find(GetDlgItem(Frame(), PropertyFrameTabId(0)))->text; });
        user->PressButton(IDCANCEL);
        EXPECT_EQ(OpenPages(c.object), S_OK);
        EXPECT_EQ(tab, c.tab);
    }
}

TEST_F(CameraPagesTest, ImagePageShowsEachControlWithItsRangeAndThePictureFollowsTyping) {
    LONG min, max, step, def, caps;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
    std::vector<std::u16string> shown;
    LONG live = 0;
    // The four edits' texts are read as the page first shows them, before anything is typed.
    user->Do([&] {
        for (LONG p : {VideoProcAmp_Brightness, VideoProcAmp_Contrast, VideoProcAmp_Hue, VideoProcAmp_Saturation}) {
            Window* edit = PageControl(Frame(), ControlPage::ValueId(p));
            shown.push_back(edit ? edit->text : u"missing");
        }
    });
    user->TypeText(ControlPage::ValueId(VideoProcAmp_Brightness), u"30");
    // Read while the frame is still open, after the typing and before Cancel.
    user->Do([&] { live = Value(VideoProcAmp_Brightness); });
    user->PressButton(IDCANCEL);
    ASSERT_EQ(OpenPages(filter()), S_OK);

    // These are read after Cancel has put brightness back, so they are the values the page opened
    // with.
    std::vector<std::u16string> defaults;
    for (LONG p : {VideoProcAmp_Brightness, VideoProcAmp_Contrast, VideoProcAmp_Hue, VideoProcAmp_Saturation}) {
        LONG v = Value(p);
        std::string s = std::to_string(v);
        defaults.emplace_back(s.begin(), s.end());
    }
    EXPECT_EQ(shown, defaults);
    EXPECT_EQ(live, 30) << "the picture follows a valid value as it is typed";
    EXPECT_EQ(Value(VideoProcAmp_Brightness), def) << "Cancel puts the value back";
}

TEST_F(CameraPagesTest, ImagePageOkKeepsTheValuesAndTheStreamShowsThem) {
    user->TypeText(ControlPage::ValueId(VideoProcAmp_Brightness), u"30");
    user->TypeText(ControlPage::ValueId(VideoProcAmp_Saturation), u"0");
    user->PressButton(IDOK);
    ASSERT_EQ(OpenPages(filter()), S_OK);
    EXPECT_EQ(Value(VideoProcAmp_Brightness), 30);
    EXPECT_EQ(Value(VideoProcAmp_Saturation), 0);

    MediaType connected;
    std::vector<uint8_t> frame = NextFrame(&connected);
    // The first frame streamed matches frame 0 of a pattern given the same two controls, in the
    // 640x480 YUY2 format the camera streams before any format is chosen.
    TestPattern plain, adjusted;
    adjusted.SetControl(PatternControl::Saturation, 0);
    adjusted.SetControl(PatternControl::Brightness, 30);
    const FrameFormat f{PixelFormat::Yuy2, 640, 480, false};
    std::vector<uint8_t> expected(FrameSize(f)), unchanged(FrameSize(f));
    adjusted.Render(0, f, expected.data(), expected.size());
    plain.Render(0, f, unchanged.data(), unchanged.size());
    EXPECT_EQ(frame, expected);
    EXPECT_NE(frame, unchanged);
}

TEST_F(CameraPagesTest, ImagePageTakesWhatCannotBeSetAsNearAsItCan) {
    LONG min, max, step, def, caps;
    ASSERT_EQ(amp->GetRange(VideoProcAmp_Contrast, &min, &max, &step, &def, &caps), S_OK);
    // Widens each ASCII character of the decimal text into a u16string.
    auto text = [](long v) {
        std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    };
    const struct {
        const char* name;
        std::u16string typed;
        LONG expected;
    } cases[] = {{"letters keep the value", u"abc", def},
                 {"empty keeps the value", u"", def},
                 {"above the range gives the maximum", text(max + 50), max},
                 {"below the range gives the minimum", text(min - 50), min}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the default, so "keeps the value" means it stays at def.
        ASSERT_EQ(amp->Set(VideoProcAmp_Contrast, def, VideoProcAmp_Flags_Manual), S_OK);
        std::u16string after;
        bool applyEnabled = false;
        user->TypeText(ControlPage::ValueId(VideoProcAmp_Contrast), c.typed);
        // Apply must be enabled by the typing itself, before it is pressed.
        user->Do([&] { applyEnabled = IsWindowEnabled(GetDlgItem(Frame(), kPropertyFrameApplyId)); });
        user->PressButton(kPropertyFrameApplyId);
        // After Apply, the edit shows the value actually set; typing max + 50 shows max.
        user->Do([&] { after = PageControl(Frame(), ControlPage::ValueId(VideoProcAmp_Contrast))->text; });
        user->PressButton(IDCANCEL);
        ASSERT_EQ(OpenPages(filter()), S_OK);
        EXPECT_TRUE(applyEnabled);
        EXPECT_EQ(Value(VideoProcAmp_Contrast), c.expected);
        EXPECT_EQ(after, text(c.expected)) << "Apply shows the value it set";
    }
}

TEST_F(CameraPagesTest, FormatPageOffersThePinsFormatsAndOkSetsTheChosenOne) {
    const struct {
        const char* name;
        int close;
        FrameFormat frame;
        REFERENCE_TIME duration;
    } cases[] = {{"Cancel keeps the format", IDCANCEL, {PixelFormat::Yuy2, 640, 480, false}, 333333},
                 {"OK sets it", IDOK, {PixelFormat::Rgb24, 320, 240, true}, 666667}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::u16string>> lists;
        std::u16string rate;
        user->Do([&] {
            // The offered lists and the selected rate are captured before the selections below
            // change them.
            for (int id : {StreamFormatPage::kSizeId, StreamFormatPage::kPixelFormatId})
                lists.push_back(PageControl(Frame(), id)->items);
            Window* rates = PageControl(Frame(), StreamFormatPage::kFrameRateId);
            rate = rates->items.at(static_cast<size_t>(rates->selection));
        });
        user->SelectItem(StreamFormatPage::kSizeId, u"320 x 240");
        user->SelectItem(StreamFormatPage::kPixelFormatId, u"RGB24");
        user->SelectItem(StreamFormatPage::kFrameRateId, u"15 fps");
        user->PressButton(c.close);
        auto cfg = config();
        ASSERT_EQ(OpenPages(cfg.get()), S_OK);

        ASSERT_EQ(lists.size(), 2u);
        EXPECT_EQ(lists[0], (std::vector<std::u16string>{u"640 x 480", u"320 x 240", u"1280 x 720", u"1920 x 1080"}));
        EXPECT_EQ(lists[1], (std::vector<std::u16string>{u"YUY2", u"MJPG", u"RGB24"}));
        EXPECT_EQ(rate, u"30 fps");
        AM_MEDIA_TYPE* t = nullptr;
        // GetFormat allocates the type. It is copied into a MediaType before it is freed.
        ASSERT_EQ(cfg->GetFormat(&t), S_OK);
        MediaType now(*t);
        DeleteMediaType(t);
        EXPECT_EQ(now, VideoTypeFor(c.frame, c.duration));
        // The next connection streams what the page chose.
        MediaType connected;
        // A new connection must use the chosen type, and its frames must be the size of that
        // format.
        std::vector<uint8_t> frame = NextFrame(&connected);
        EXPECT_EQ(connected, VideoTypeFor(c.frame, c.duration));
        EXPECT_EQ(frame.size(), FrameSize(c.frame));
    }
}

TEST_F(CameraPagesTest, NothingOfThePagesOutlivesTheFrame) {
    // The pin's configuration interface is taken before counting, so it is not counted as
    // something the pages left alive.
    auto cfg = config();
    const LiveCounts before = CountLive();
    const ULONG refs = RefCount(filter());
    user->TypeText(ControlPage::ValueId(VideoProcAmp_Hue), u"10");
    user->PressButton(IDOK);
    ASSERT_EQ(OpenPages(filter()), S_OK);
    user->SelectItem(StreamFormatPage::kSizeId, u"1280 x 720");
    user->PressButton(IDOK);
    ASSERT_EQ(OpenPages(cfg.get()), S_OK);
    // After both frames close, no object the pages made is still alive, and the filter's reference
    // count is back to where it started.
    EXPECT_EQ(CountLive(), before);
    EXPECT_EQ(RefCount(filter()), refs);
}

}  // namespace
}  // namespace tarnelo::testing
