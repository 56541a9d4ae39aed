// A test tool: the in-memory presenter with a scripted user who gives the input. In the test-support
// library only; the shipped program has no way to be driven by a script.
#ifndef TARNELO_PLATFORM_TESTING_HEADLESS_PRESENTER_H
#define TARNELO_PLATFORM_TESTING_HEADLESS_PRESENTER_H

#include "testing/scripted_user.h"
#include "user/in_memory_presenter.h"

namespace tarnelo {

class HeadlessPresenter : public InMemoryPresenter {
public:
    ScriptedUser& user() { return user_; }

    void ModalStarted(HWND dialog) override { user_.ModalStarted(dialog); }
    void ModalEnded(HWND dialog) override { user_.ModalEnded(dialog); }
    // Runs the next step of the script, or the idle action, or waits for a post from another thread.
    void WaitForInput() override;

private:
    ScriptedUser user_;
};

}  // namespace tarnelo

#endif
