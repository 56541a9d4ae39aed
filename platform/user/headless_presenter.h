// The presenter that keeps everything in memory: nothing is drawn, and a scripted user gives the input.
#ifndef TARNELO_PLATFORM_USER_HEADLESS_PRESENTER_H
#define TARNELO_PLATFORM_USER_HEADLESS_PRESENTER_H

#include <condition_variable>
#include <mutex>

#include "user/presenter.h"
#include "user/scripted_user.h"

namespace tarnelo {

class HeadlessPresenter : public Presenter {
public:
    ScriptedUser& user() { return user_; }

    void ModalStarted(HWND dialog) override { user_.ModalStarted(dialog); }
    void ModalEnded(HWND dialog) override { user_.ModalEnded(dialog); }
    // Runs the next step of the script, or the idle action, or waits for a post from another thread.
    void WaitForInput() override;
    void Wake() override;

private:
    ScriptedUser user_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
};

}  // namespace tarnelo

#endif
