// Capture graphs built by the program around the virtual camera, run for real, and what comes out of them:
// the grabber's frames, the main window's size, and the video files as ffprobe and ffmpeg read them.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "com/com_object.h"
#include "devices/virtual/virtual_camera.h"
#include "media/media_test_support.h"
#include "resource.h"
#include "support/pattern_features.h"
#include "testing/frame_source.h"
#include "testing/frame_waiter.h"
#include "testing/live_objects.h"
#include "testing/scoped_environment.h"
#include "testing/scoped_pictures_folder.h"
#include "testing/scripted_user.h"
#include "user/user_model.h"

using tarnelo::ComPtr;
using tarnelo::testing::FrameWaiter;
using tarnelo::testing::ScopedEnvironment;
using tarnelo::testing::ScopedPicturesFolder;
using tarnelo::testing_media::ProbeVideo;
using tarnelo::testing_media::TempDir;

namespace {

// Keeps only the low byte of each unit; used only to compare ASCII paths.
std::string Narrow(const WCHAR* text) {
    std::string s;
    for (; *text; ++text) s += static_cast<char>(*text);
    return s;
}

// Default handling only, so the test window has none of the main window's command or graph-event
// handling.
LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class CaptureGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        tarnelo::UserModel::Get().Reset();
        tarnelo::HeadlessUser();
        // Every interface pointer and flag starts at zero, as ReleaseAll and StopGraph in TearDown
        // expect from a test that built nothing.
        ZeroMemory(&g_cameraContext, sizeof g_cameraContext);
        // Taken before any graph exists; TearDown requires the count to come back to it.
        baseline_ = tarnelo::LiveObjectCount();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainWindowProc;
        wc.lpszClassName = u"CaptureGraphTestWindow";
        // After the first test this fails because the class already exists, and the window is made
        // from the class already registered.
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, u"CaptureGraphTestWindow", u"test", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr,
                                  LoadMenuW(nullptr, MAKEINTRESOURCEW(MENU_MAIN)), nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // Stop, release, then destroy the window, the order WM_DESTROY uses.
        StopGraph(&g_cameraContext);
        ReleaseAll(&g_cameraContext);
        DestroyWindow(window_);
        tarnelo::UserModel::Get().Reset();
        EXPECT_EQ(tarnelo::LiveObjectCount(), baseline_) << "everything the graphs obtained is released";
    }

    // Discovery on the virtual camera with the pictures folder in the temporary directory.
    void FindVirtualCamera() {
        ASSERT_EQ(FindCamera(&g_cameraContext), 1);
        // Set by hand, as OnCreate does after FindCamera succeeds.
        g_cameraContext.cameraReady = 1;
    }
    // The three flags BuildCaptureGraph reads to choose the grabber, file and recording branches.
    void SetFlags(INT grabberWanted, INT captureMode, INT recording) {
        g_cameraContext.grabberWanted = grabberWanted;
        g_cameraContext.captureMode = captureMode;
        g_cameraContext.recording = recording;
    }
    static void SetVideoPath(const std::string& path) {
        lstrcpyW(g_cameraContext.videoPath, std::u16string(path.begin(), path.end()).c_str());
    }
    // nullptr when the camera is not the virtual one, such as the FrameSource of the fault test;
    // only used after FindVirtualCamera.
    tarnelo::VirtualCamera* camera() const { return dynamic_cast<tarnelo::VirtualCamera*>(g_cameraContext.camera); }
    RECT ClientRect() const {
        RECT r{};
        GetClientRect(window_, &r);
        return r;
    }

    TempDir dir_;
    // Members are built in declaration order: dir_ first, so pictures_ can use it, and the
    // environment variable is set before any test calls FindCamera.
    ScopedEnvironment virtualCamera_{"TARNELO_VIRTUAL_CAMERA", "1"};
    ScopedPicturesFolder pictures_{dir_.File("Pictures")};
    long baseline_ = 0;
    HWND window_ = nullptr;
};

TEST_F(CaptureGraphTest, PreviewWithGrabberHoldsTheCurrentTestPictureAsBottomUpRgb24) {
    FindVirtualCamera();
    SetFlags(1, 0, 0);
    // A preview with only the grabber has no encoder in it.
    ASSERT_EQ(BuildCaptureGraph(&g_cameraContext, window_), GraphOkNoEncoder);

    const VIDEOINFOHEADER* format = g_cameraContext.grabFormat;
    ASSERT_NE(format, nullptr);
    const BITMAPINFOHEADER& bmi = format->bmiHeader;
    EXPECT_EQ(bmi.biBitCount, 24);
    EXPECT_EQ(bmi.biCompression, static_cast<DWORD>(BI_RGB));
    // A positive height marks a bottom-up DIB.
    EXPECT_GT(bmi.biHeight, 0) << "bottom-up";
    RECT client = ClientRect();
    // The graph sizes the client area to the frame.
    EXPECT_EQ(client.right - client.left, bmi.biWidth);
    EXPECT_EQ(client.bottom - client.top, bmi.biHeight);
    ASSERT_NE(g_cameraContext.videoWindow, nullptr);
    OAHWND owner = 0;
    g_cameraContext.videoWindow->get_Owner(&owner);
    EXPECT_EQ(owner, reinterpret_cast<OAHWND>(window_));

    auto waiter = tarnelo::MakeComObject<FrameWaiter>();
    // The callback is set before running and cleared after stopping, so the waiter is never called
    // once the test stops watching it.
    g_cameraContext.grabber->SetCallback(waiter.get(), 0);
    ASSERT_EQ(RunGraph(&g_cameraContext), 1);
    ASSERT_TRUE(waiter->WaitFor(3));
    ASSERT_EQ(StopGraph(&g_cameraContext), 1);
    g_cameraContext.grabber->SetCallback(nullptr, 0);

    long size = 0;
    // A null buffer asks only for the size of the held frame.
    ASSERT_EQ(g_cameraContext.grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    ASSERT_EQ(size, static_cast<long>(bmi.biSizeImage));
    std::vector<uint8_t> frame(static_cast<size_t>(size));
    ASSERT_EQ(g_cameraContext.grabber->GetCurrentBuffer(&size, reinterpret_cast<long*>(frame.data())), S_OK);

    // Read back by PIL as the header describes it: bottom-up rows, blue first.
    const std::string grabbed = dir_.File("grabbed.bmp");
    // Written out as a BMP so the pattern check can read the frame as the header describes it.
    ASSERT_TRUE(tarnelo::testing::WriteDibAsBitmap(grabbed, bmi, frame.data(), frame.size()));
    EXPECT_EQ(tarnelo::testing::PatternFeatureFaults(grabbed), "ok\n") << "the grabber's frame is the test picture";
}

TEST_F(CaptureGraphTest, RecordingThroughTheEncoderWritesAnMpegStreamUnderTheMpgName) {
    FindVirtualCamera();
    SetVideoPath(dir_.File("clip.avi"));
    SetFlags(0, 1, 1);
    ASSERT_EQ(BuildCaptureGraph(&g_cameraContext, window_), GraphOkEncoder);
    // With the encoder, BuildCaptureGraph rewrites the path's extension from .avi to .mpg.
    EXPECT_EQ(Narrow(g_cameraContext.videoPath), dir_.File("clip.mpg"));
    ASSERT_EQ(RunGraph(&g_cameraContext), 1);
    ASSERT_TRUE(camera()->WaitForFrames(45, std::chrono::seconds(30))) << "the recording's length";
    ASSERT_EQ(StopGraph(&g_cameraContext), 1);
    uint64_t delivered = camera()->framesDelivered();
    // The graph is released before ffprobe opens the file.
    ReleaseGraph(&g_cameraContext);

    auto probe = ProbeVideo(dir_.File("clip.mpg"));
    EXPECT_EQ(probe["codec_name"], "mpeg2video");
    EXPECT_EQ(probe["width"], "640");
    EXPECT_EQ(probe["height"], "480");
    EXPECT_NE(probe["format_name"].find("mpeg"), std::string::npos);
    // An empty count is read as 0 so that std::stol does not throw.
    long frames = std::stol(probe["nb_read_frames"].empty() ? "0" : probe["nb_read_frames"]);
    EXPECT_GE(delivered, 45u);
    // The encoded count is allowed to differ from the camera's by up to two frames.
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(delivered), 2.0);
}

TEST_F(CaptureGraphTest, RecordingWithoutAnEncoderWritesRawAviWithEveryFrame) {
    // Makes the build find no encoder, so the path keeps its .avi name and the stream goes into
    // the AVI uncompressed.
    ScopedEnvironment noEncoders("TARNELO_NO_ENCODERS", "1");
    FindVirtualCamera();
    std::string path = dir_.File("clip.avi");
    SetVideoPath(path);
    SetFlags(0, 1, 1);
    ASSERT_EQ(BuildCaptureGraph(&g_cameraContext, window_), GraphOkNoEncoder);
    EXPECT_EQ(Narrow(g_cameraContext.videoPath), path);
    ASSERT_EQ(RunGraph(&g_cameraContext), 1);
    ASSERT_TRUE(camera()->WaitForFrames(15, std::chrono::seconds(30))) << "the recording's length";
    ASSERT_EQ(StopGraph(&g_cameraContext), 1);
    uint64_t delivered = camera()->framesDelivered();
    ReleaseGraph(&g_cameraContext);

    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["format_name"], "avi");
    EXPECT_EQ(probe["width"], "640");
    // Exact equality: the raw AVI holds every frame the camera delivered.
    EXPECT_EQ(std::to_string(delivered), probe["nb_read_frames"]);

    // The first frame, decoded by ffmpeg, is the camera's test picture.
    const std::string first = dir_.File("first.png");
    // "ok" is printed only if ffmpeg succeeded, because of the &&.
    ASSERT_EQ(
        tarnelo::testing_media::RunCommand("ffmpeg -v error -i '" + path + "' -frames:v 1 '" + first + "' && echo ok"),
        "ok\n");
    EXPECT_EQ(tarnelo::testing::PatternFeatureFaults(first), "ok\n");
}

// The same branch with the grabber, recording and held: held, the file gets not one byte while the preview
// runs; recording, ffprobe reads the frames in it, so the branch itself is wired.
TEST_F(CaptureGraphTest, AnAviBranchBuiltWhileNotRecordingReceivesNoSamples) {
    FindVirtualCamera();
    for (INT recording : {0, 1}) {
        SCOPED_TRACE(recording ? "recording" : "held");
        std::string path = dir_.File(recording ? "recorded.avi" : "held.avi");
        SetVideoPath(path);
        SetFlags(1, 1, recording);
        ASSERT_EQ(BuildCaptureGraph(&g_cameraContext, window_), GraphOkNoEncoder);
        ASSERT_NE(g_cameraContext.fileSink, nullptr);
        ASSERT_NE(g_cameraContext.grabFormat, nullptr);
        ASSERT_EQ(RunGraph(&g_cameraContext), 1);
        // The camera's count carries over from the first pass, so the wait is for ten more than
        // delivered so far.
        ASSERT_TRUE(camera()->WaitForFrames(camera()->framesDelivered() + 10, std::chrono::seconds(30)))
            << "the preview ran";
        ASSERT_EQ(StopGraph(&g_cameraContext), 1);
        ReleaseGraph(&g_cameraContext);
        if (recording) {
            auto probe = ProbeVideo(path);
            EXPECT_EQ(probe["format_name"], "avi");
            EXPECT_GE(std::stol(probe["nb_read_frames"].empty() ? "0" : probe["nb_read_frames"]), 10);
        } else {
            ASSERT_TRUE(std::filesystem::exists(path)) << "the branch made its file";
            // The held branch opened its file but passed it no samples.
            EXPECT_EQ(std::filesystem::file_size(path), 0u) << "and wrote nothing into it";
        }
    }
}

TEST_F(CaptureGraphTest, ACapturePinWithoutStreamConfigurationOrFormatLeavesTheWindowAlone) {
    const struct {
        const char* name;
        tarnelo::testing::StreamConfigFault fault;
        GraphResult result;
    } cases[] = {{"no stream configuration", tarnelo::testing::StreamConfigFault::NotOffered, GraphNoStreamConfig},
                 {"no current format", tarnelo::testing::StreamConfigFault::NoFormat, GraphNoFormat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RECT before{};
        GetWindowRect(window_, &before);
        // detach hands the only reference to the context, and ReleaseAll at the end of each case
        // releases it.
        g_cameraContext.camera = tarnelo::MakeComObject<tarnelo::testing::FrameSource>(
                                     tarnelo::testing::FrameSourceOptions::Camera(320, 240, c.fault))
                                     .detach();
        lstrcpyW(g_cameraContext.videoPath, u"/nonexistent/clip.avi");
        SetFlags(1, 0, 0);
        EXPECT_EQ(BuildCaptureGraph(&g_cameraContext, window_), c.result);
        EXPECT_EQ(g_cameraContext.videoWindow, nullptr);
        // The failure comes after the streams were rendered but before the video window was set
        // up, so the window keeps its size.
        EXPECT_NE(g_cameraContext.grabFormat, nullptr) << "the streams were rendered before";
        RECT after{};
        GetWindowRect(window_, &after);
        EXPECT_EQ(after.right - after.left, before.right - before.left);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        StopGraph(&g_cameraContext);
        // Each case starts from a released context, with its own camera.
        ReleaseAll(&g_cameraContext);
    }
}

TEST_F(CaptureGraphTest, AThousandBuildRunStopReleaseCyclesLeaveNothingBehind) {
    FindVirtualCamera();
    long objects = -1;
    size_t threads = 0;
    // Counts the process's threads through /proc/self/task.
    auto threadCount = [] {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                 std::filesystem::directory_iterator{}));
    };
    const int files = tarnelo::testing::OpenFileCount();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        SetFlags(1, 0, 0);
        ASSERT_EQ(BuildCaptureGraph(&g_cameraContext, window_), GraphOkNoEncoder) << cycle;
        ASSERT_EQ(RunGraph(&g_cameraContext), 1);
        ASSERT_EQ(StopGraph(&g_cameraContext), 1);
        ReleaseGraph(&g_cameraContext);
        // The counts are taken after the first cycle, so anything created once and kept is not
        // counted as growth; every later cycle must leave them unchanged.
        if (cycle == 0) {
            objects = tarnelo::LiveObjectCount();
            threads = threadCount();
        }
    }
    EXPECT_EQ(tarnelo::LiveObjectCount(), objects);
    EXPECT_EQ(threadCount(), threads);
    // Open files are compared against the count from before the first cycle.
    EXPECT_EQ(tarnelo::testing::OpenFileCount(), files);
}

}  // namespace
