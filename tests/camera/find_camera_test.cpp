// Camera discovery through fake devices: which device is bound, when the search ends, the default paths,
// and that everything obtained on the way is released.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "camera/com_use.h"
#include "com/class_registry.h"
#include "dshow/device_registry.h"
#include "testing/fake_filter.h"
#include "testing/fake_moniker.h"
#include "testing/live_objects.h"
#include "testing/scoped_pictures_folder.h"

using tarnelo::ComPtr;
using tarnelo::MakeComObject;
using tarnelo::ScopedComClass;
using tarnelo::ScopedDeviceCategory;
using tarnelo::testing::Always;
using tarnelo::testing::CountLive;
using tarnelo::testing::FakeDevice;
using tarnelo::testing::FakeFilter;
using tarnelo::testing::LiveCounts;
using tarnelo::testing::MakeFakeDevice;
using tarnelo::testing::RefCount;
using tarnelo::testing::ScopedPicturesFolder;

namespace {

// Discovery binds a device only when its name equals this exactly, with the same case and length,
// as OnlyTheExactNameIsTaken checks case by case.
const std::u16string kCamera = u"KRV-M482CAM";
// The fixture installs this Pictures folder for every test, and the default path test expects it
// in front of both suffixes; an inner ScopedPicturesFolder overrides it for its scope.
const std::string kFolder = "C:\\Users\\u\\Pictures";

// Each test builds a fake video input category through Find, which also checks that FindCamera
// released everything it obtained and began COM use exactly once.
class FindCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = MakeComObject<FakeFilter>(u"first");
        second_ = MakeComObject<FakeFilter>(u"second");
        // Taken after the two fakes exist, so TearDown can check that EndComUse undid the one
        // begin of COM use that each Find adds.
        comInit_ = tarnelo::ComInitCount();
    }
    void TearDown() override {
        // The record's reference to the camera is dropped before COM use ends, the same order the
        // looping tests follow between cases.
        if (context_.camera) context_.camera->Release();
        context_.camera = nullptr;
        EndComUse();
        EXPECT_EQ(tarnelo::ComInitCount(), comInit_);
        // The category's factories hold a reference to each fake (the other device in
        // FirstOfTwo... counts 2 while the category lives), so only after this reset can each fake
        // be back to the fixture's single reference.
        devices_.reset();
        EXPECT_EQ(RefCount(first_.get()), 1u);
        EXPECT_EQ(RefCount(second_.get()), 1u);
    }

    // Discovery over exactly these devices; checks that it released all it obtained.
    int Find(std::vector<FakeDevice> devices) {
        std::vector<tarnelo::MonikerFactory> factories;
        for (auto& d : devices) factories.push_back(MakeFakeDevice(std::move(d)));
        // emplace destroys any category left by an earlier Find in the same test before building
        // the new one, so each call sees exactly the devices passed.
        devices_.emplace(CLSID_VideoInputDeviceCategory, std::move(factories));
        // Counted after the category is built, so only objects FindCamera creates and leaks would
        // change the count.
        LiveCounts before = CountLive();
        // Taken after the category holds its references, so the checks below see only what
        // FindCamera itself adds.
        ULONG firstRefs = RefCount(first_.get()), secondRefs = RefCount(second_.get());
        int found = FindCamera(&context_);
        EXPECT_EQ(CountLive(), before) << "monikers, property bags, names and enumerators are released";
        // Because each call expects exactly one more begin than SetUp saw, a test that calls Find
        // again must call EndComUse first.
        EXPECT_EQ(tarnelo::ComInitCount(), comInit_ + 1) << "COM use begins";
        // Only the bound camera gains a reference, the record's.
        EXPECT_EQ(RefCount(first_.get()), firstRefs + (context_.camera == first_.get()));
        EXPECT_EQ(RefCount(second_.get()), secondRefs + (context_.camera == second_.get()));
        return found;
    }

    FakeDevice Device(std::u16string name, ComPtr<FakeFilter> filter) {
        // The two false flags mean that both the storage bind and the name read succeed; the cases
        // at the passed-over test set the first flag for a storage failure and the second for an
        // unreadable name.
        return {std::move(name), false, false, Always(filter)};
    }

    // Value-initialized, so the camera, the paths and the counters start at zero; looping tests
    // reset it per case.
    CameraContext context_{};
    ComPtr<FakeFilter> first_, second_;
    ScopedPicturesFolder pictures_{kFolder};
    // Optional, so Find can replace the category and TearDown can drop it before the reference
    // checks.
    std::optional<ScopedDeviceCategory> devices_;
    int comInit_ = 0;
};

TEST_F(FindCameraTest, OnlyTheExactNameIsTaken) {
    const struct {
        const char* name;
        std::u16string device;
        bool taken;
    } cases[] = {
        {"exact", kCamera, true},
        {"space and digit appended", u"KRV-M482CAM 2", false},
        {"letter appended", u"KRV-M482CAMX", false},
        {"last letter missing", u"KRV-M482CA", false},
        {"lower case", u"krv-m482cam", false},
        {"one letter in lower case", u"KRV-M482CAm", false},
        {"non-ASCII appended", u"KRV-M482CAM\u00e9", false},
        {"empty", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty record; the release and EndComUse at the end of the loop
        // keep the next Find's COM count at exactly one begin.
        context_ = CameraContext{};
        EXPECT_EQ(Find({Device(c.device, first_)}), c.taken ? 1 : 0);
        EXPECT_EQ(context_.camera, c.taken ? first_.get() : nullptr);
        if (context_.camera) context_.camera->Release();
        context_.camera = nullptr;
        EndComUse();
    }
}

TEST_F(FindCameraTest, FirstOfTwoMatchingCamerasWinsAfterOtherDevices) {
    auto other = MakeComObject<FakeFilter>(u"other");
    // The match nearest the front wins: the first device is skipped by name, and second_ behind
    // first_ is never reached.
    EXPECT_EQ(Find({Device(u"Integrated Webcam", other), Device(kCamera, first_), Device(kCamera, second_)}), 1);
    EXPECT_EQ(context_.camera, first_.get());
    // Two references are the local ComPtr plus the category's factory, so Find left the other
    // device's count as it found it.
    EXPECT_EQ(RefCount(other.get()), 2u) << "a device that is not the camera is never bound";
}

TEST_F(FindCameraTest, SecondMatchingCameraIsUsedWhenTheFirstCannotBeBound) {
    // The first match has no filter to bind to, so the search goes on and takes the next device
    // with the same name.
    EXPECT_EQ(Find({{kCamera, false, false, nullptr}, Device(kCamera, second_)}), 1);
    EXPECT_EQ(context_.camera, second_.get());
}

// A broken device is passed over, so a camera plugged in behind it is still found.
TEST_F(FindCameraTest, ADeviceWhoseStorageOrNameFailsIsPassedOver) {
    // Each case puts one faulty device ahead of a bindable camera; in the third the faulty device
    // is itself named as the camera and bound to second_, so only first_ may be taken.
    const struct {
        const char* name;
        FakeDevice ahead;
    } cases[] = {
        {"storage cannot be bound", {u"Other", true, false, nullptr}},
        {"name cannot be read", {u"Other", false, true, nullptr}},
        {"the camera itself with unreadable name", {kCamera, false, true, Always(second_)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context_ = CameraContext{};
        EXPECT_EQ(Find({c.ahead, Device(kCamera, first_)}), 1);
        EXPECT_EQ(context_.camera, first_.get());
        context_.camera->Release();
        context_.camera = nullptr;
        EndComUse();
    }
    context_ = CameraContext{};
    // A device whose storage fails, with nothing after it, leaves the search empty-handed.
    EXPECT_EQ(Find({{u"Other", true, false, nullptr}}), 0) << "nothing else to find";
    EXPECT_EQ(context_.camera, nullptr);
}

TEST_F(FindCameraTest, FailsWithoutAnyCameraToBind) {
    // The record is not reset between these calls, so the final path checks cover all four
    // failures together.
    EXPECT_EQ(Find({}), 0) << "empty category";
    EndComUse();
    EXPECT_EQ(Find({Device(u"Integrated Webcam", first_)}), 0) << "no match";
    EndComUse();
    EXPECT_EQ(Find({{kCamera, false, false, nullptr}}), 0) << "match that cannot be bound";
    EndComUse();
    {
        // Within this block the system device enumerator is registered with nothing behind it, so
        // the enumerator itself cannot be created; COM use still begins, and TearDown ends it.
        ScopedComClass noEnumerator(CLSID_SystemDeviceEnum, {});
        EXPECT_EQ(Find({Device(kCamera, first_)}), 0) << "no device enumerator";
    }
    EXPECT_EQ(context_.camera, nullptr);
    // No failing search writes the paths, so both stay at their initial zero.
    EXPECT_EQ(context_.snapPattern[0], 0);
    EXPECT_EQ(context_.videoPath[0], 0);
}

TEST_F(FindCameraTest, DefaultPathsAreThePicturesFolderPlusTheSuffixes) {
    // Both are set beforehand to show that a successful search resets the snapshot counter and
    // clears the file sink.
    context_.snapCount = 7;
    context_.fileSink = reinterpret_cast<IBaseFilter*>(first_.get());  // not released: only cleared
    EXPECT_EQ(Find({Device(kCamera, first_)}), 1);
    // The pattern is the folder followed by the suffix, with the %d kept for numbering snapshots.
    EXPECT_EQ(std::u16string(context_.snapPattern), u"C:\\Users\\u\\Pictures\\TarneloSnap%d.BMP");
    EXPECT_EQ(std::u16string(context_.videoPath), u"C:\\Users\\u\\Pictures\\UVC_Capture.avi");
    EXPECT_EQ(context_.snapCount, 0);
    EXPECT_EQ(context_.fileSink, nullptr);
}

TEST_F(FindCameraTest, AnUnresolvablePicturesFolderFailsWithTheCameraBound) {
    // This scope makes the Pictures folder unresolvable; the camera is still bound because binding
    // comes before the path step, and the record keeps it for TearDown to release.
    ScopedPicturesFolder none(std::nullopt);
    EXPECT_EQ(Find({Device(kCamera, first_)}), 0);
    EXPECT_EQ(context_.camera, first_.get());
    EXPECT_EQ(context_.snapPattern[0], 0);
}

// The longer suffix, "\TarneloSnap%d.BMP", has 18 units: a folder of 241 units just fits.
TEST_F(FindCameraTest, AFolderTooLongForThePathsFailsWithTheCameraBoundAndBuffersUntouched) {
    // The video suffix "\UVC_Capture.avi" has 16 units, so 243 + 16 = 259 would fit; the 243 case
    // shows that the two paths are written together or not at all.
    const struct {
        const char* name;
        size_t folderUnits;
        int found;
    } cases[] = {
        {"just fits", 241, 1},
        {"snapshot pattern one unit too long", 242, 0},
        {"video path still fits, pattern does not", 243, 0},
        {"longest folder the shell gives", 259, 0},
        {"longer than the shell gives", 300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context_ = CameraContext{};
        // A slash plus folderUnits - 1 letters, so the folder is exactly folderUnits units long.
        std::string folder = "/" + std::string(c.folderUnits - 1, 'p');
        ScopedPicturesFolder pictures(folder);
        EXPECT_EQ(Find({Device(kCamera, first_)}), c.found);
        EXPECT_EQ(context_.camera, first_.get());
        if (c.found) {
            // 241 + 18 = 259 units, which leaves room for the terminator.
            EXPECT_EQ(std::char_traits<char16_t>::length(context_.snapPattern), 259u);
            // The unit right after the folder is the backslash that starts the video suffix.
            EXPECT_EQ(context_.videoPath[c.folderUnits], u'\\');
        } else {
            // The whole buffer is compared, not only up to a terminator, so no partial write is
            // hidden.
            EXPECT_EQ(std::u16string(context_.snapPattern, CAMERA_PATH_UNITS), std::u16string(CAMERA_PATH_UNITS, 0));
            EXPECT_EQ(std::u16string(context_.videoPath, CAMERA_PATH_UNITS), std::u16string(CAMERA_PATH_UNITS, 0));
        }
        // The counter is reset even when the paths fail, since the record was reset to zero and
        // the search got past binding.
        EXPECT_EQ(context_.snapCount, 0);
        context_.camera->Release();
        context_.camera = nullptr;
        EndComUse();
    }
}

}  // namespace
