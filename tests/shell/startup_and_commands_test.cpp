// Start-up, the menu's capture commands and their check marks, the accelerators and the exit paths.
#include <gmock/gmock.h>

#include "shell/shell.h"
#include "shell_fixture.h"
#include "testing/frame_source.h"
#include "testing/fake_moniker.h"
#include "user/user_resources.h"

namespace tarnelo::testing {
namespace {

using ::testing::ElementsAre;

// Shorthands for the state bits that MenuState reports.
constexpr UINT kChecked = MF_CHECKED;
constexpr UINT kDisabled = MF_DISABLED;

// The only camera: a fake 320x240 capture source under the camera's name, with the given stream fault.
ScopedDeviceCategory TheCameraAsAFakeSource(StreamConfigFault fault) {
    // Replaces the video-input category with this one fake device. Each call of the lambda makes a
    // new FrameSource carrying the given fault.
    return ScopedDeviceCategory(
        CLSID_VideoInputDeviceCategory,
        {MakeFakeDevice({u"KRV-M482CAM", false, false, [fault] {
                             return ComPtr<IBaseFilter>(
                                 MakeComObject<FrameSource>(FrameSourceOptions::Camera(320, 240, fault)).get());
                         }})});
}

// Unsetting the variable takes the virtual camera away, so connecting fails before the main window
// is shown. `shown` stays false unless a visible main window existed while the script ran.
TEST_F(ShellTest, WithoutTheCameraTheProgramExplainsAndEndsWithItsWindowNeverShown) {
    ScopedEnvironment noCamera("TARNELO_VIRTUAL_CAMERA", nullptr);
    bool shown = false;
    user->Do([&] {
        HWND main = MainWindow();
        shown = main && UserModel::Get().Find(main)->visible();
    });
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_EQ(user->messageBoxes()[0].caption, u"Connect to Camera Failed!");
    EXPECT_EQ(user->messageBoxes()[0].text, u"Cannot Connect to camera.\nPress OK to exit program.");
    EXPECT_FALSE(shown);
    user->Do([] {});
}

// The numbers of the resource script, not the program's macros: winuser.h has an ICON_SMALL of its own (0).
TEST_F(ShellTest, TheWindowClassCarriesIcon107AsItsLargeIconAnd108AsItsSmallOne) {
    ScopedEnvironment noCamera("TARNELO_VIRTUAL_CAMERA", nullptr);
    EXPECT_EQ(RunProgram(), 0);
    const WindowClass* windowClass = UserModel::Get().FindClass(u"TARNELO");
    ASSERT_NE(windowClass, nullptr);
    // IconGroupOf yields the icon's group number, or an empty optional when it has none.
    EXPECT_EQ(IconGroupOf(windowClass->icon), std::optional<WORD>(107));
    EXPECT_EQ(IconGroupOf(windowClass->iconSmall), std::optional<WORD>(108));
}

// A capture pin that offers no stream configuration makes building the graph fail, and the program
// reports it and ends.
TEST_F(ShellTest, ACapturePinWithoutStreamConfigurationGivesTheRenderFailure) {
    ScopedDeviceCategory cameras = TheCameraAsAFakeSource(StreamConfigFault::NotOffered);
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_EQ(user->messageBoxes()[0].caption, u"Render Graph Failed!");
    EXPECT_EQ(user->messageBoxes()[0].text, u"DirectShow components initial failed.\nPress OK to exit program.");
}

// A pin that has a stream configuration but no pages: the pin-settings command must give the graph back,
// whether Preview was on or is turned on afterwards.
TEST_F(ShellTest, PinSettingsOnACameraWithoutPinPagesKeepThePreview) {
    // With a fake source that has stream configuration but no pin pages, the command must still
    // leave a graph, and frames must keep arriving afterwards.
    ScopedDeviceCategory cameras = TheCameraAsAFakeSource(StreamConfigFault::None);
    user->ChooseMenu(CMD_PIN_SETTINGS);  // Preview off
    user->Do([] { EXPECT_NE(g_cameraContext.graph, nullptr); });
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(2);
    user->ChooseMenu(CMD_PIN_SETTINGS);  // Preview on
    WaitForFrames(2);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre());
}

TEST_F(ShellTest, StartUpSizesTheWindowToTheFrameAndLeavesThePreviewStopped) {
    user->Do([&] {
        HWND main = MainWindow();
        ASSERT_NE(main, nullptr);
        RECT client{};
        GetClientRect(main, &client);
        ASSERT_NE(g_cameraContext.grabFormat, nullptr);
        // The client area must match the frame exactly, width for width and height for height.
        EXPECT_EQ(client.right, g_cameraContext.grabFormat->bmiHeader.biWidth);
        EXPECT_EQ(client.bottom, g_cameraContext.grabFormat->bmiHeader.biHeight);
        EXPECT_EQ(g_cameraContext.previewOn, 0);
        EXPECT_EQ(g_cameraContext.cameraReady, 1);
        EXPECT_EQ(g_cameraContext.grabberWanted, 1);
        EXPECT_EQ(MenuState(CMD_PREVIEW), 0u);
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), kDisabled);
        EXPECT_EQ(MenuState(CMD_SNAP), kDisabled);
    });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());
    // After exit the context no longer holds a camera.
    EXPECT_EQ(g_cameraContext.camera, nullptr);
}

// Each row pairs a preview and recording state with the expected Preview, Capture Video and Snap
// states. For example, recording while previewing checks and greys Preview, checks Capture Video
// and greys Snap.
TEST_F(ShellTest, TheCaptureItemsFollowPreviewAndRecording) {
    const struct {
        INT previewOn, recording;
        UINT preview, captureVideo, snap;
    } rows[] = {
        {0, 0, 0, kDisabled, kDisabled},
        {1, 0, kChecked, 0, 0},
        {1, 1, kChecked | kDisabled, kChecked, kDisabled},
        {0, 1, kDisabled, kChecked | kDisabled, kDisabled},
    };
    user->Do([&] {
        HMENU menu = GetMenu(MainWindow());
        for (const auto& row : rows) {
            // A local context, so that the program's own state stays as it was while the menu is
            // set row by row.
            CameraContext state{};
            state.previewOn = row.previewOn;
            state.recording = row.recording;
            UpdateCaptureMenu(menu, &state);
            EXPECT_EQ(MenuState(CMD_PREVIEW), row.preview) << row.previewOn << row.recording;
            EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), row.captureVideo) << row.previewOn << row.recording;
            EXPECT_EQ(MenuState(CMD_SNAP), row.snap) << row.previewOn << row.recording;
        }
        // A null menu and a null context must both be tolerated; only the return is checked.
        UpdateCaptureMenu(nullptr, &g_cameraContext);
        UpdateCaptureMenu(menu, nullptr);
    });
    // No Exit is scripted: once the script runs out, the fixture's idle rule closes the top
    // window, which ends the program.
    EXPECT_EQ(RunProgram(), 0);
}

TEST_F(ShellTest, PreviewThenCaptureVideoTwiceReplacesTheGraphsAndBringsSnapBack) {
    // With no encoders the recording falls back to AVI and announces it with one box, answered
    // next.
    ScopedEnvironment noEncoders("TARNELO_NO_ENCODERS", "1");
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->AnswerMessageBox();
    WaitForRecordedFrames();
    user->Do([&] {
        EXPECT_NE(g_cameraContext.graph, nullptr);
        EXPECT_EQ(g_cameraContext.grabber, nullptr) << "a recording graph has no grabber";
        EXPECT_EQ(MenuState(CMD_SNAP), kDisabled);
        EXPECT_EQ(MenuState(CMD_PREVIEW), kChecked | kDisabled);
    });
    // A second Capture Video ends the recording and puts back a preview graph with its grabber.
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->Do([&] {
        EXPECT_NE(g_cameraContext.grabber, nullptr) << "a fresh preview graph with its grabber";
        EXPECT_EQ(MenuState(CMD_SNAP), 0u);
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), 0u);
    });
    WaitForFrames(2);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"MPEG Encoder Not Initialed."));
    EXPECT_EQ(user->messageBoxes()[0].text,
              u"MPEG Encoder Initial Failed.\nVideo will be saved as AVI format and the file size will be very large.");
    EXPECT_EQ(testing_media::ProbeVideo(pictures + "/UVC_Capture.avi")["format_name"], "avi");
    EXPECT_GT(RecordedFrames(pictures + "/UVC_Capture.avi"), 0);
}

// Four toggles are start, stop, start, stop: two starts, so two notices.
TEST_F(ShellTest, EveryRecordingStartWithoutAnEncoderShowsTheAviMessageOnce) {
    ScopedEnvironment noEncoders("TARNELO_NO_ENCODERS", "1");
    user->ChooseMenu(CMD_PREVIEW);
    for (int i = 0; i < 4; ++i) user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"MPEG Encoder Not Initialed.", u"MPEG Encoder Not Initialed."));
}

TEST_F(ShellTest, WithAnEncoderTheRecordingGoesToTheMpgFileWithoutAMessage) {
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    // Finding an encoder means the MPEG path is taken, which shows no box.
    user->Do([] { EXPECT_EQ(g_cameraContext.encoder != nullptr, true); });
    WaitForRecordedFrames();
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());
    EXPECT_EQ(testing_media::ProbeVideo(pictures + "/UVC_Capture.mpg")["codec_name"], "mpeg2video");
    EXPECT_GT(RecordedFrames(pictures + "/UVC_Capture.mpg"), 0);
}

TEST_F(ShellTest, ARecordingWithoutAVideoPathIsRefusedAndThePreviewGoesOn) {
    user->ChooseMenu(CMD_PREVIEW);
    // With an empty video path the recording is refused, and the preview graph it would have
    // replaced stays in place.
    user->Do([] { g_cameraContext.videoPath[0] = 0; });
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->Do([] {
        EXPECT_NE(g_cameraContext.grabber, nullptr) << "the preview graph was kept";
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), 0u);
    });
    WaitForFrames(2);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Capture Video Failed!"));
    EXPECT_EQ(user->messageBoxes()[0].text, u"Cannot record:\nNo file path is set. Choose one from the Capture menu.");
}

// The failed rebuild leaves no graph, so the preview cannot start. The program reports this, ends,
// and releases the camera and the builder.
TEST_F(ShellTest, APreviewStartWithoutAGraphShowsItsMessageReleasesEverythingAndEnds) {
    user->Do([] { g_cameraContext.videoPath[0] = 0; });
    user->ChooseMenu(CMD_PIN_SETTINGS);  // takes the graph apart; the rebuild then fails for the empty path
    user->ChooseMenu(CMD_PREVIEW);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Start Capture Failed!"));
    EXPECT_EQ(user->messageBoxes()[0].text, u"Start capture failed.\nPress OK to exit program.");
    EXPECT_EQ(g_cameraContext.camera, nullptr);
    EXPECT_EQ(g_cameraContext.builder, nullptr);
}

// Alt+? and Alt+/ open About while idle, while previewing and while recording, which makes three.
// The fourth press, made while the video-path dialog is open, does not count.
TEST_F(ShellTest, AltQuestionMarkAndAltSlashOpenAboutInEveryStateButNotOverAModalBox) {
    user->TypeChar(u'?', true);
    user->ChooseMenu(CMD_PREVIEW);
    user->TypeChar(u'/', true);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->TypeChar(u'?', true);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->ChooseMenu(CMD_SET_VIDEO_PATH);
    user->TypeChar(u'/', true);  // goes to the open dialog, not to the main window's accelerators
    user->PressEscape();
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    int abouts = 0;
    for (const auto& d : user->dialogs()) abouts += d.caption == u"About Tarnelo";
    EXPECT_EQ(abouts, 3);
}

}  // namespace
}  // namespace tarnelo::testing
