// Failures on the way of a user's command reach the user, the menu tells the truth afterwards, and what the
// failed step had made is not left behind; broken devices ahead of the camera or an encoder are passed over.
#include <optional>

#include <gmock/gmock.h>

#include "devices/virtual/virtual_camera.h"
#include "media/media_test_support.h"
#include "shell_fixture.h"
#include "testing/frame_source.h"
#include "testing/fake_filter.h"
#include "testing/fake_moniker.h"

namespace tarnelo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_media::ProbeVideo;

constexpr UINT kChecked = MF_CHECKED;
constexpr UINT kDisabled = MF_DISABLED;

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class FailuresToldTest : public ShellTest {
protected:
    static FrameSource* FakeCamera() { return dynamic_cast<FrameSource*>(g_cameraContext.camera); }
};

// The only camera: a fake 320x240 capture source under the camera's name.
ScopedDeviceCategory TheCameraAsAFakeSource() {
    return ScopedDeviceCategory(
        CLSID_VideoInputDeviceCategory,
        {MakeFakeDevice(
            {u"KRV-M482CAM", false, false, [] {
                 return ComPtr<IBaseFilter>(
                     MakeComObject<FrameSource>(FrameSourceOptions::Camera(320, 240, StreamConfigFault::None)).get());
             }})});
}

TEST_F(FailuresToldTest, ARecordingThatCannotStartIsToldItsEmptyFileRemovedAndPreviewShownOff) {
    ScopedDeviceCategory cameras = TheCameraAsAFakeSource();
    ScopedEnvironment noEncoders("TARNELO_NO_ENCODERS", "1");
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(2);
    user->Do([] { FakeCamera()->SetCannotStart(true); });
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->AnswerMessageBox();  // the AVI notice: the graph was built
    user->AnswerMessageBox();  // the recording could not start
    user->AnswerMessageBox();  // nor the preview again
    user->Do([] {
        EXPECT_EQ(g_cameraContext.recording, 0);
        EXPECT_EQ(g_cameraContext.previewOn, 0) << "the preview could not run again either";
        EXPECT_EQ(MenuState(CMD_PREVIEW), 0u);
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), kDisabled);
        EXPECT_EQ(MenuState(CMD_SNAP), kDisabled);
    });
    // Once the camera can start again, Preview brings the picture back.
    user->Do([] { FakeCamera()->SetCannotStart(false); });
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(2);
    user->Do([] { EXPECT_EQ(MenuState(CMD_PREVIEW), kChecked); });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);

    EXPECT_THAT(Captions(),
                ElementsAre(u"MPEG Encoder Not Initialed.", u"Capture Video Failed!", u"Start Capture Failed!"));
    ASSERT_EQ(user->messageBoxes().size(), 3u);
    EXPECT_EQ(user->messageBoxes()[1].text, u"The recording could not start. Nothing was recorded in:\n" +
                                                Wide(pictures) +
                                                u"\\UVC_Capture.avi\nThe camera's video could not be started.");
    EXPECT_EQ(user->messageBoxes()[2].text, u"Start capture failed.\nThe camera's video could not be started.");
    EXPECT_FALSE(std::filesystem::exists(pictures + "/UVC_Capture.avi")) << "no empty file left";
}

TEST_F(FailuresToldTest, APreviewThatCannotStartStillEndsTheProgramWithItsMessage) {
    ScopedDeviceCategory cameras = TheCameraAsAFakeSource();
    user->Do([] { FakeCamera()->SetCannotStart(true); });
    user->ChooseMenu(CMD_PREVIEW);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Start Capture Failed!"));
    EXPECT_EQ(user->messageBoxes()[0].text, u"Start capture failed.\nPress OK to exit program.");
    EXPECT_EQ(g_cameraContext.camera, nullptr);
}

// An encoder that offers video but takes no connection: routing the recording through it fails after the
// file branch was set up.
MonikerFactory AnEncoderThatCannotConnect() {
    FakePinSetup input;
    input.direction = PINDIR_INPUT;
    input.majorTypes = {MEDIATYPE_Video};
    return MakeFakeDevice(
        {u"Broken Encoder", false, false, [input] {
             return ComPtr<IBaseFilter>(
                 MakeComObject<FakeFilter>(u"Broken Encoder", std::vector<FakePinSetup>{input}).get());
         }});
}

TEST_F(FailuresToldTest, APinPagesRebuildThatCannotRecordEndsTheRecordingToldAndKeepsWhatWasRecorded) {
    std::optional<ScopedDeviceCategory> brokenEncoder;
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    WaitForRecordedFrames();
    user->Do([&] {
        brokenEncoder.emplace(CLSID_MediaEncoderCategory, std::vector<MonikerFactory>{AnEncoderThatCannotConnect()},
                              ScopedDeviceCategory::Placement::Prepend);
    });
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->PressEscape();  // the pages close without a change; the rebuild records into a new file
    user->Do([&] {
        EXPECT_EQ(g_cameraContext.recording, 0);
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), 0u) << "not left checked";
        EXPECT_EQ(MenuState(CMD_PREVIEW), kChecked);
        brokenEncoder.reset();
    });
    WaitForFrames(2);  // the preview runs again, with its grabber
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);

    EXPECT_THAT(Captions(), ElementsAre(u"Capture Video Failed!"));
    if (!user->messageBoxes().empty()) {
        EXPECT_EQ(user->messageBoxes()[0].text, u"Cannot record to this file:\n" + Wide(pictures) +
                                                    u"\\UVC_Capture (1).mpg\nThe camera's video could not be routed "
                                                    u"into the file.");
    }
    EXPECT_GT(RecordedFrames(pictures + "/UVC_Capture.mpg"), 0) << "the first file keeps what was recorded";
    EXPECT_FALSE(std::filesystem::exists(pictures + "/UVC_Capture (1).mpg")) << "no empty file left";
}

// After a build that stopped before it made a builder (an empty video path), the pin pages still give the
// graph back once the path is set again, so that Preview starts instead of ending the program.
TEST_F(FailuresToldTest, ThePinPagesRebuildTheGraphEvenWithoutABuilderLeftFromTheLastBuild) {
    std::u16string path;
    user->Do([&] {
        path = g_cameraContext.videoPath;
        g_cameraContext.videoPath[0] = 0;
    });
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->PressEscape();
    user->Do([&] {
        EXPECT_EQ(g_cameraContext.builder, nullptr) << "the rebuild failed for the empty path";
        std::copy(path.begin(), path.end(), g_cameraContext.videoPath);
        g_cameraContext.videoPath[path.size()] = 0;
    });
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(2);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre());
}

TEST_F(FailuresToldTest, BrokenDevicesAheadOfTheCameraAndOfTheEncoderArePassedOver) {
    ScopedDeviceCategory brokenCameras(CLSID_VideoInputDeviceCategory,
                                       {MakeFakeDevice({u"Unreadable Storage", true, false, nullptr}),
                                        MakeFakeDevice({u"Unreadable Name", false, true, nullptr})},
                                       ScopedDeviceCategory::Placement::Prepend);
    ScopedDeviceCategory brokenEncoders(CLSID_MediaEncoderCategory,
                                        {MakeFakeDevice({u"Cannot Load", false, false, nullptr})},
                                        ScopedDeviceCategory::Placement::Prepend);
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    WaitForRecordedFrames();
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre()) << "neither \"Cannot Connect\" nor the AVI notice";
    EXPECT_EQ(ProbeVideo(pictures + "/UVC_Capture.mpg")["codec_name"], "mpeg2video");
    EXPECT_GT(RecordedFrames(pictures + "/UVC_Capture.mpg"), 0);
}

// The recording's name follows what it holds, each time: .mpg through the encoder, .avi without one, and a
// name without an extension gets one added instead of losing its last letters.
TEST_F(FailuresToldTest, TheRecordingsEndingFollowsItsContainerEveryTime) {
    std::filesystem::create_directories(pictures + "/v");
    std::optional<ScopedEnvironment> noEncoders;
    user->ChooseMenu(CMD_SET_VIDEO_PATH);
    user->TypeText(EDIT_VIDEO_PATH, Wide(pictures + "/v/clip"));
    user->PressButton(IDOK);
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    WaitForRecordedFrames();
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->Do([&] {
        EXPECT_EQ(Narrow(g_cameraContext.videoPath), pictures + "/v/clip.mpg");
        noEncoders.emplace("TARNELO_NO_ENCODERS", "1");
    });
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->AnswerMessageBox();
    WaitForRecordedFrames();
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->Do([&] {
        EXPECT_EQ(Narrow(g_cameraContext.videoPath), pictures + "/v/clip.avi");
        noEncoders.reset();
    });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);

    EXPECT_EQ(ProbeVideo(pictures + "/v/clip.mpg")["format_name"], "mpeg");
    EXPECT_GT(RecordedFrames(pictures + "/v/clip.mpg"), 0);
    EXPECT_EQ(ProbeVideo(pictures + "/v/clip.avi")["format_name"], "avi");
    EXPECT_GT(RecordedFrames(pictures + "/v/clip.avi"), 0);
    EXPECT_FALSE(std::filesystem::exists(pictures + "/v/cmpg"));
}

// A message queue that can no longer be read ends the loop instead of spinning on it, and the program ends
// as on Exit: the recording under way is finished and readable, the camera released.
TEST_F(FailuresToldTest, AnUnreadableMessageQueueEndsTheProgramWithTheRecordingFinished) {
    ScopedEnvironment noEncoders("TARNELO_NO_ENCODERS", "1");
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->AnswerMessageBox();
    WaitForRecordedFrames();
    user->Do([] { UserModel::Get().queueBroken = true; });
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(g_cameraContext.camera, nullptr);
    EXPECT_EQ(g_cameraContext.graph, nullptr);
    EXPECT_GT(RecordedFrames(pictures + "/UVC_Capture.avi"), 0);
}

}  // namespace
}  // namespace tarnelo::testing
