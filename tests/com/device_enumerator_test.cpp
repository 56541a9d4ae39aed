// The system device enumerator: what each category lists, in which order, the monikers' property bags and
// binds, and the moniker enumerator's own rules.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "dshow/device_registry.h"
#include "dshow/platform_clsids.h"
#include "testing/fake_filter.h"
#include "testing/fake_moniker.h"
#include "testing/live_objects.h"
#include "testing/scoped_environment.h"

using tarnelo::ComPtr;
using tarnelo::MakeComObject;
using tarnelo::ScopedComClass;
using tarnelo::ScopedDeviceCategory;
using tarnelo::testing::CountLive;
using tarnelo::testing::FakeFilter;
using tarnelo::testing::FriendlyName;
using tarnelo::testing::LiveCounts;
using tarnelo::testing::MakeFakeDevice;
using tarnelo::testing::ScopedEnvironment;

namespace {

// Makes a fresh system device enumerator for each use. A failure is only recorded, so callers may
// receive an empty pointer.
ComPtr<ICreateDevEnum> DeviceEnumerator() {
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.put_void()),
        S_OK);
    return devices;
}

// The friendly names a category lists now; "<empty>" when it gives S_FALSE and no enumerator.
std::vector<std::u16string> Names(REFCLSID category) {
    ComPtr<IEnumMoniker> monikers;
    // The flags argument is always 0 in these tests.
    HRESULT hr = DeviceEnumerator()->CreateClassEnumerator(category, monikers.put(), 0);
    if (hr == S_FALSE) {
        EXPECT_EQ(monikers, nullptr);
        return {u"<empty>"};
    }
    EXPECT_EQ(hr, S_OK);
    std::vector<std::u16string> names;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) names.push_back(FriendlyName(moniker.get()));
    return names;
}

using Names_ = std::vector<std::u16string>;

// Builds a fake device with only its name set, which is all these tests compare.
tarnelo::testing::FakeDevice Named(std::u16string name) {
    tarnelo::testing::FakeDevice device;
    device.name = std::move(name);
    return device;
}

// Each test starts without any hardware cameras and ends by checking that it leaked no COM
// objects.
class DeviceEnumeratorTest : public ::testing::Test {
protected:
    // Without the machine's own cameras; the platform registers their source on first use.
    void SetUp() override {
        // Looking the enumerator class up first makes the platform register its hardware source
        // now. The empty source set on the next line is then not replaced by that first-use
        // registration later.
        tarnelo::FindComClass(CLSID_SystemDeviceEnum);
        // The call returns the source that was in place, and TearDown puts it back.
        hardware_ = tarnelo::SetHardwareCameraSource({});
    }
    void TearDown() override {
        tarnelo::SetHardwareCameraSource(hardware_);
        // The before_ counts are taken when the fixture is constructed, before SetUp runs.
        EXPECT_EQ(CountLive(), before_) << "every enumerator, moniker, bag and name is released";
    }
    LiveCounts before_ = CountLive();
    tarnelo::CameraSource hardware_;
};

// The environment is read again at every enumeration. Only the exact value "1" turns the virtual
// camera on, "yes" does not, and TARNELO_NO_ENCODERS set to "0" leaves the encoder listed.
TEST_F(DeviceEnumeratorTest, CategoriesFollowTheEnvironmentAtEachEnumeration) {
    const struct {
        const char* name;
        const char* virtualCamera;
        const char* noEncoders;
        Names_ cameras;
        Names_ encoders;
    } cases[] = {
        {"nothing set", nullptr, nullptr, {u"<empty>"}, {u"MPEG-2 Video Encoder"}},
        {"virtual camera on", "1", nullptr, {u"KRV-M482CAM"}, {u"MPEG-2 Video Encoder"}},
        {"virtual camera other value", "yes", nullptr, {u"<empty>"}, {u"MPEG-2 Video Encoder"}},
        {"no encoders", "1", "1", {u"KRV-M482CAM"}, {u"<empty>"}},
        {"no encoders off", nullptr, "0", {u"<empty>"}, {u"MPEG-2 Video Encoder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment camera("TARNELO_VIRTUAL_CAMERA", c.virtualCamera);
        ScopedEnvironment encoders("TARNELO_NO_ENCODERS", c.noEncoders);
        EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), c.cameras);
        EXPECT_EQ(Names(CLSID_MediaEncoderCategory), c.encoders);
    }
    // A category the enumerator does not know gives S_FALSE with no enumerator, just like an empty
    // one.
    EXPECT_EQ(Names(GUID_NULL), Names_{u"<empty>"}) << "an unknown category is empty";
}

// The order is: prepended test devices, then hardware cameras, then the virtual camera last. A
// hardware camera that has the virtual camera's name is listed as well, with no removal of
// duplicates.
TEST_F(DeviceEnumeratorTest, HardwareCamerasComeAheadOfTheVirtualOneAndTestDevicesFirst) {
    ScopedEnvironment camera("TARNELO_VIRTUAL_CAMERA", "1");
    tarnelo::SetHardwareCameraSource([] {
        return std::vector<tarnelo::DeviceEntry>{{u"KRV-M482CAM", nullptr}, {u"Webcam", nullptr}};
    });
    EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), (Names_{u"KRV-M482CAM", u"Webcam", u"KRV-M482CAM"}));
    {
        // Prepend places the test devices ahead of everything the category would list anyway.
        ScopedDeviceCategory prepended(CLSID_VideoInputDeviceCategory, {MakeFakeDevice(Named(u"Fake"))},
                                       ScopedDeviceCategory::Placement::Prepend);
        EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), (Names_{u"Fake", u"KRV-M482CAM", u"Webcam", u"KRV-M482CAM"}));
        {
            // The default placement replaces the whole category, hardware and virtual camera
            // included, and leaves other categories alone.
            ScopedDeviceCategory inner(CLSID_VideoInputDeviceCategory, {MakeFakeDevice(Named(u"Inner"))});
            EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), Names_{u"Inner"}) << "replaces everything";
            EXPECT_EQ(Names(CLSID_MediaEncoderCategory), Names_{u"MPEG-2 Video Encoder"}) << "other category";
        }
        // An empty replacement makes the category give S_FALSE and no enumerator.
        ScopedDeviceCategory empty(CLSID_VideoInputDeviceCategory, {});
        EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), Names_{u"<empty>"});
    }
    // Once the scoped categories end, the list is exactly what it was before them.
    EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory), (Names_{u"KRV-M482CAM", u"Webcam", u"KRV-M482CAM"}));
}

// The virtual camera's moniker creates its filter through CLSID_TarneloVirtualCamera each time it
// binds. So the result follows whatever is registered for that class at the moment of the bind,
// not when the moniker was made.
TEST_F(DeviceEnumeratorTest, TheVirtualCameraBindsThroughItsClassOrFailsCleanly) {
    ScopedEnvironment camera("TARNELO_VIRTUAL_CAMERA", "1");
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(DeviceEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(1, moniker.put(), nullptr), S_OK);
    {
        // With the class hidden, binding fails with the registry's error and clears the seeded
        // output.
        ScopedComClass missing(CLSID_TarneloVirtualCamera, {});
        void* filter = reinterpret_cast<void*>(1);
        EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &filter), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(filter, nullptr);
    }
    {
        ScopedComClass fake(CLSID_TarneloVirtualCamera, [](REFIID riid, void** ppv) {
            return MakeComObject<FakeFilter>(u"virtual")->QueryInterface(riid, ppv);
        });
        ComPtr<IBaseFilter> first, second;
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, first.put_void()), S_OK);
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, second.put_void()), S_OK);
        // Two binds give two distinct filters, so the moniker keeps no cached object.
        EXPECT_NE(first, second) << "each bind makes a new filter";
        EXPECT_EQ(static_cast<FakeFilter*>(first.get())->name(), u"virtual");
    }
    void* other = reinterpret_cast<void*>(1);
    // Storage binds serve only the property bag, and any other interface gives E_NOINTERFACE with
    // the output cleared.
    EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IBaseFilter, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST_F(DeviceEnumeratorTest, ThePropertyBagGivesTheNameAsAString) {
    ScopedEnvironment camera("TARNELO_VIRTUAL_CAMERA", "1");
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(DeviceEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(1, moniker.put(), nullptr), S_OK);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()), S_OK);
    VARIANT value;
    VariantInit(&value);
    // VT_BSTR is the type requested from the bag, and it matches.
    value.vt = VT_BSTR;
    ASSERT_EQ(bag->Read(u"FriendlyName", &value, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value.bstrVal), u"KRV-M482CAM");
    // The length 11 is exactly the name's length, with no padding and no terminator counted.
    EXPECT_EQ(SysStringLen(value.bstrVal), 11u);
    VariantClear(&value);
    // Asking for VT_I4 gives DISP_E_TYPEMISMATCH, so the bag does not convert the name to other
    // types.
    value.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"FriendlyName", &value, nullptr), DISP_E_TYPEMISMATCH);
    // A VT_EMPTY variant is accepted for the read, but "DevicePath" is not a property of this bag.
    VariantInit(&value);
    EXPECT_EQ(bag->Read(u"DevicePath", &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(bag->Read(nullptr, &value, nullptr), E_POINTER);
}

// The category is replaced by three fake devices, A, B and C, so every position is known.
TEST_F(DeviceEnumeratorTest, MonikerEnumeratorNextSkipResetAndClone) {
    ScopedDeviceCategory devices(
        CLSID_VideoInputDeviceCategory,
        {MakeFakeDevice(Named(u"A")), MakeFakeDevice(Named(u"B")), MakeFakeDevice(Named(u"C"))});
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(DeviceEnumerator()->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0), S_OK);
    // The array is zeroed, and `fetched` is seeded with 99 so the calls can be seen setting it.
    IMoniker* items[4] = {};
    ULONG fetched = 99;
    // Asking for more than one item without a place for the count is refused. It also does not
    // move the position: after Skip(1), the next items are B and C.
    EXPECT_EQ(monikers->Next(2, items, nullptr), E_INVALIDARG) << "more than one needs a count";
    EXPECT_EQ(monikers->Skip(1), S_OK);
    ComPtr<IEnumMoniker> clone;
    // The clone starts at the original's position, just after A, and then moves on its own.
    ASSERT_EQ(monikers->Clone(clone.put()), S_OK);
    // Four were asked for but only B and C remain, so S_FALSE comes back with a count of 2.
    EXPECT_EQ(monikers->Next(4, items, &fetched), S_FALSE) << "fewer left than asked";
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(FriendlyName(items[0]), u"B");
    EXPECT_EQ(FriendlyName(items[1]), u"C");
    // The monikers returned are the caller's to release, and TearDown would report any left alive.
    for (ULONG i = 0; i < fetched; ++i) items[i]->Release();
    // At the end, Next gives S_FALSE and sets the count to 0.
    EXPECT_EQ(monikers->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ComPtr<IMoniker> moniker;
    ASSERT_EQ(clone->Next(1, moniker.put(), nullptr), S_OK) << "the clone kept its own position";
    EXPECT_EQ(FriendlyName(moniker.get()), u"B");
    // Skipping past the end gives S_FALSE and leaves the clone at the end.
    EXPECT_EQ(clone->Skip(5), S_FALSE);
    EXPECT_EQ(clone->Next(1, moniker.put(), nullptr), S_FALSE);
    // Reset returns to the first device, so the next item is A again.
    EXPECT_EQ(clone->Reset(), S_OK);
    ASSERT_EQ(clone->Next(1, moniker.put(), nullptr), S_OK);
    EXPECT_EQ(FriendlyName(moniker.get()), u"A");
}

}  // namespace
