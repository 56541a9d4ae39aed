// The encoder search through fake encoders: which one is taken, which are passed over, when the search
// ends, and that only the chosen filter keeps a reference.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "com/class_registry.h"
#include "dshow/device_registry.h"
#include "testing/fake_filter.h"
#include "testing/fake_moniker.h"
#include "testing/live_objects.h"

using tarnelo::ComPtr;
using tarnelo::MakeComObject;
using tarnelo::ScopedDeviceCategory;
using tarnelo::testing::CountLive;
using tarnelo::testing::FakeDevice;
using tarnelo::testing::FakeFilter;
using tarnelo::testing::FakePinSetup;
using tarnelo::testing::LiveCounts;
using tarnelo::testing::MakeFakeDevice;
using tarnelo::testing::RefCount;

namespace {

const GUID kVideo = MEDIATYPE_Video;
const GUID kAudio = MEDIATYPE_Audio;
const GUID kStream = MEDIATYPE_Stream;

// An encoder whose every bind makes a new filter with these pins; "unbindable" gives no filter.
struct Encoder {
    std::u16string name;
    std::vector<FakePinSetup> pins;
    bool pinsFail = false;
    bool unbindable = false;
};

// typesFail makes enumerating this pin's media types fail.
FakePinSetup Pin(PIN_DIRECTION direction, std::vector<GUID> types, bool typesFail = false) {
    FakePinSetup setup;
    setup.direction = direction;
    setup.majorTypes = std::move(types);
    setup.typesFail = typesFail;
    return setup;
}
FakePinSetup In(std::vector<GUID> types) { return Pin(PINDIR_INPUT, std::move(types)); }
FakePinSetup Out(std::vector<GUID> types) { return Pin(PINDIR_OUTPUT, std::move(types)); }

std::vector<tarnelo::MonikerFactory> Category(const std::vector<Encoder>& encoders) {
    std::vector<tarnelo::MonikerFactory> factories;
    for (const Encoder& e : encoders) {
        FakeDevice device{e.name, false, false, nullptr};
        if (!e.unbindable)
            device.filter = [e] { return ComPtr<IBaseFilter>(MakeComObject<FakeFilter>(e.name, e.pins, e.pinsFail)); };
        factories.push_back(MakeFakeDevice(std::move(device)));
    }
    return factories;
}

// Runs the search; returns the chosen encoder's name ("" for none) after proving it alone is held.
std::u16string Search(const std::vector<Encoder>& encoders) {
    // The category lives only for this call, so one search cannot see another's encoders.
    ScopedDeviceCategory category(CLSID_MediaEncoderCategory, Category(encoders));
    // Counted after the category exists, so only what FindVideoEncoder creates and keeps is
    // measured.
    LiveCounts before = CountLive();
    IBaseFilter* encoder = nullptr;
    bool found = FindVideoEncoder(&encoder);
    // The result must agree with whether the place was filled.
    EXPECT_EQ(found, encoder != nullptr);
    std::u16string name;
    if (encoder) {
        // A count of one means the search dropped its own references to the chosen filter.
        EXPECT_EQ(RefCount(encoder), 1u) << "the place holds the only reference";
        name = static_cast<FakeFilter*>(encoder)->name();
        // Released before counting, so a correct search leaves the live count exactly as it was.
        encoder->Release();
    }
    EXPECT_EQ(CountLive(), before) << "monikers, filters, pins, enumerators and media types are released";
    return name;
}

TEST(FindVideoEncoder, TakesTheFirstEncoderOfferingVideoOnAnyPin) {
    const struct {
        const char* name;
        std::vector<Encoder> encoders;
        std::u16string chosen;
    } cases[] = {
        {"video input pin", {{u"V", {In({kVideo}), Out({kStream})}}}, u"V"},
        {"video only on the output pin", {{u"O", {In({kStream}), Out({kVideo})}}}, u"O"},
        {"video as a later type of a later pin", {{u"L", {In({kAudio, kStream}), Out({kAudio, kVideo})}}}, u"L"},
        {"audio-only encoders are skipped",
         {{u"A1", {In({kAudio}), Out({kAudio})}}, {u"A2", {In({kAudio})}}, {u"V", {Out({kVideo})}}},
         u"V"},
        {"first of two video encoders", {{u"V1", {In({kVideo})}}, {u"V2", {In({kVideo})}}}, u"V1"},
        {"no video anywhere", {{u"A", {In({kAudio}), Out({kAudio})}}, {u"N", {}}}, u""},
        {"empty category", {}, u""},
        {"an unbindable moniker is passed over",
         {{u"A", {In({kAudio})}}, {u"X", {}, false, true}, {u"V", {In({kVideo})}}},
         u"V"},
        {"unbindable first moniker", {{u"X", {}, false, true}, {u"V", {In({kVideo})}}}, u"V"},
        {"only unbindable monikers", {{u"X", {}, false, true}, {u"Y", {}, false, true}}, u""},
        // Not examined by the search: it passes over what it cannot enumerate.
        {"pins cannot be enumerated", {{u"P", {In({kVideo})}, true}, {u"V", {In({kVideo})}}}, u"V"},
        {"one pin's types cannot be enumerated", {{u"T", {Pin(PINDIR_INPUT, {kVideo}, true), Out({kVideo})}}}, u"T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search(c.encoders), c.chosen);
    }
}

// A search that fails leaves an existing pointer in the place as it was, without releasing it or
// adding a reference.
TEST(FindVideoEncoder, ThePlaceKeepsItsValueWhenNoneIsFound) {
    auto earlier = MakeComObject<FakeFilter>(u"earlier");
    IBaseFilter* place = earlier.get();
    {
        // This case fails because the only encoder offers audio only.
        ScopedDeviceCategory category(CLSID_MediaEncoderCategory, Category({{u"A", {In({kAudio})}}}));
        EXPECT_FALSE(FindVideoEncoder(&place));
    }
    {
        // This case fails because the system device enumerator cannot be created at all.
        tarnelo::ScopedComClass noEnumerator(CLSID_SystemDeviceEnum, {});
        EXPECT_FALSE(FindVideoEncoder(&place));
    }
    EXPECT_EQ(place, earlier.get());
    // Only the local ComPtr's reference remains.
    EXPECT_EQ(RefCount(earlier.get()), 1u);
}

}  // namespace
