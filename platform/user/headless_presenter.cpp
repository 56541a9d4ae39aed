/*
 * Drives a modal loop from a script: waiting for input first tries the next scripted step, then
 * the idle action, and blocks for a cross-thread wake only when both return false. HeadlessUser
 * installs a headless presenter the first time it is needed and returns its scripted user.
 */
#include "user/headless_presenter.h"

#include "user/user_model.h"

namespace tarnelo {

void HeadlessPresenter::WaitForInput() {
    if (user_.RunNextStep() || user_.ActWhenIdle()) return;
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return wakeRequested_; });
    wakeRequested_ = false;
}

void HeadlessPresenter::Wake() {
    {
        std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    woken_.notify_one();
}

std::unique_ptr<Presenter> MakeHeadlessPresenter() { return std::make_unique<HeadlessPresenter>(); }

ScriptedUser& HeadlessUser() {
    UserModel& model = UserModel::Get();
    auto* headless = dynamic_cast<HeadlessPresenter*>(&model.presenter());
    if (!headless) {
        auto fresh = std::make_unique<HeadlessPresenter>();
        headless = fresh.get();
        model.SetPresenter(std::move(fresh));
    }
    return headless->user();
}

}  // namespace tarnelo
