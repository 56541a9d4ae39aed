// Discovery and the encoder search on the platform's own devices: the virtual camera and the MPEG-2
// encoder, as a user without a camera meets them.
#include <string>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "camera/com_use.h"
#include "testing/live_objects.h"
#include "testing/scoped_environment.h"
#include "testing/scoped_pictures_folder.h"

using tarnelo::testing::CountLive;
using tarnelo::testing::LiveCounts;
using tarnelo::testing::RefCount;
using tarnelo::testing::ScopedEnvironment;
using tarnelo::testing::ScopedPicturesFolder;

namespace {

TEST(PlatformDevices, DiscoveryBindsTheVirtualCameraWhenEnabled) {
    // Counted after the folder is set, so only what discovery creates is measured.
    ScopedPicturesFolder pictures(std::string("/home/u/Pictures"));
    LiveCounts before = CountLive();
    CameraContext context{};
    // The variable turns on the platform's virtual camera, which discovery binds as the camera.
    ScopedEnvironment on("TARNELO_VIRTUAL_CAMERA", "1");
    ASSERT_EQ(FindCamera(&context), 1);
    ASSERT_NE(context.camera, nullptr);
    EXPECT_EQ(RefCount(context.camera), 1u) << "the record holds the only reference";
    // The suffix, with its backslash, is appended unchanged to a folder that uses forward slashes.
    EXPECT_EQ(std::u16string(context.videoPath), u"/home/u/Pictures\\UVC_Capture.avi");
    context.camera->Release();
    context.camera = nullptr;
    EndComUse();
    EXPECT_EQ(CountLive(), before);
}

TEST(PlatformDevices, TheEncoderSearchFindsTheMpeg2EncoderUnlessEncodersAreOff) {
    LiveCounts before = CountLive();
    IBaseFilter* encoder = nullptr;
    {
        // With encoders switched off, the search fails and leaves the null place as it was.
        ScopedEnvironment none("TARNELO_NO_ENCODERS", "1");
        EXPECT_FALSE(FindVideoEncoder(&encoder));
        EXPECT_EQ(encoder, nullptr);
    }
    // Passing nullptr removes the variable, so the platform's encoder is offered again.
    ScopedEnvironment some("TARNELO_NO_ENCODERS", nullptr);
    ASSERT_TRUE(FindVideoEncoder(&encoder));
    ASSERT_NE(encoder, nullptr);
    // The caller holds the only reference; releasing it returns the live count to the start.
    EXPECT_EQ(RefCount(encoder), 1u);
    encoder->Release();
    EXPECT_EQ(CountLive(), before);
}

}  // namespace
