// A fresh window model for each test, driven by the headless presenter's scripted user, and a window
// class whose procedure records what it receives.
#ifndef TARNELO_TESTS_USER_FIXTURE_H
#define TARNELO_TESTS_USER_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <windows.h>

#include "testing/scripted_user.h"
#include "user/user_model.h"

namespace tarnelo::testing {

struct Received {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class UserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A top-level or child window of the recording class.
    HWND MakeWindow(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, HMENU menu = nullptr);
    std::vector<UINT> MessagesFor(HWND hwnd) const;

    static inline std::vector<Received> received;
    // Called for every message before the default handling; its result is returned when it gives one.
    static inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
    static LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    ScriptedUser* user = nullptr;
};

}  // namespace tarnelo::testing

#endif
