// A fresh window model for each test, an owner window, and the scripted user of the headless presenter.
#ifndef TARNELO_TESTS_OLE_FIXTURE_H
#define TARNELO_TESTS_OLE_FIXTURE_H

#include <gtest/gtest.h>

#include <olectl.h>
#include <windows.h>

#include "testing/scripted_user.h"
#include "user/user_model.h"

namespace tarnelo::testing {

class OleTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserModel::Get().Reset();
        user = &HeadlessUser();
        // A script that runs out leaves the frame waiting, which would hang: close it instead.
        user->SetWhenIdle(ScriptedUser::WhenIdle::CloseTopWindow);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"OleTestOwner";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        owner = CreateWindowExW(0, u"OleTestOwner", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 656, 539,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(owner);
    }
    void TearDown() override {
        EXPECT_TRUE(user->problems().empty()) << user->problems().front();
        UserModel::Get().Reset();
    }

    // The frame open now (the innermost modal window).
    HWND Frame() const { return user->modals().empty() ? nullptr : user->modals().back(); }

    ScriptedUser* user = nullptr;
    HWND owner = nullptr;
};

}  // namespace tarnelo::testing

#endif
