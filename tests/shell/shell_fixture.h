// The whole program run by its own wWinMain under the headless presenter, with a scripted user, on the
// virtual camera, with the pictures folder in a temporary directory.
#ifndef TARNELO_TESTS_SHELL_FIXTURE_H
#define TARNELO_TESTS_SHELL_FIXTURE_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "com/com_object.h"
#include "devices/virtual/virtual_camera.h"
#include "media/media_test_support.h"
#include "resource.h"
#include "testing/frame_waiter.h"
#include "testing/scoped_environment.h"
#include "testing/scoped_pictures_folder.h"
#include "testing/scripted_user.h"
#include "user/menu.h"
#include "user/user_model.h"

namespace tarnelo::testing {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserModel::Get().Reset();
        user = &HeadlessUser();
        user->SetWhenIdle(ScriptedUser::WhenIdle::CloseTopWindow);
        ZeroMemory(&g_cameraContext, sizeof g_cameraContext);
        std::filesystem::create_directories(pictures);
        baseline_ = LiveObjectCount();
    }
    void TearDown() override {
        EXPECT_EQ(LiveObjectCount(), baseline_) << "the program released everything it obtained";
        EXPECT_TRUE(user->problems().empty()) << user->problems().front();
        UserModel::Get().Reset();
    }

    int RunProgram() {
        WCHAR commandLine[1] = {0};
        return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOW);
    }

    // The main window: the topmost window with a menu bar.
    static HWND MainWindow() {
        for (HWND hwnd : UserModel::Get().zOrder())
            if (GetMenu(hwnd)) return hwnd;
        return nullptr;
    }
    // MF_CHECKED, MF_DISABLED and MF_GRAYED of a command of the main window's menu.
    static UINT MenuState(UINT id) {
        Menu* menu = UserModel::Get().FindMenu(GetMenu(MainWindow()));
        const MenuItem* item = menu ? menu->FindCommand(id) : nullptr;
        return item ? item->state : 0xFFFFFFFFu;
    }
    // Waits, as a step of the script, until the grabber of the running graph has passed frames on.
    void WaitForFrames(int frames) {
        user->Do([frames] {
            ASSERT_NE(g_cameraContext.grabber, nullptr);
            auto waiter = MakeComObject<FrameWaiter>();
            g_cameraContext.grabber->SetCallback(waiter.get(), 0);
            EXPECT_TRUE(waiter->WaitFor(frames));
            g_cameraContext.grabber->SetCallback(nullptr, 0);
        });
    }
    // Waits, as a step of the script, until the camera has delivered a few more frames into a recording.
    void WaitForRecordedFrames() {
        user->Do([] {
            auto* camera = dynamic_cast<VirtualCamera*>(g_cameraContext.camera);
            ASSERT_NE(camera, nullptr);
            EXPECT_TRUE(camera->WaitForFrames(camera->framesDelivered() + 5, std::chrono::seconds(10)));
        });
    }
    // Frames in a recording as ffprobe decodes them; 0 for a file it cannot read or that is not there.
    static long RecordedFrames(const std::string& path) {
        auto fields = testing_media::ProbeVideo(path);
        return fields.count("nb_read_frames") && !fields["nb_read_frames"].empty() ? std::stol(fields["nb_read_frames"])
                                                                                   : 0;
    }
    std::vector<std::u16string> Captions() const {
        std::vector<std::u16string> captions;
        for (const auto& box : user->messageBoxes()) captions.push_back(box.caption);
        return captions;
    }

    ScriptedUser* user = nullptr;
    testing_media::TempDir dir;
    std::string pictures = dir.File("Pictures");
    ScopedEnvironment virtualCamera{"TARNELO_VIRTUAL_CAMERA", "1"};
    ScopedPicturesFolder picturesFolder{pictures};

private:
    long baseline_ = 0;
};

}  // namespace tarnelo::testing

#endif
