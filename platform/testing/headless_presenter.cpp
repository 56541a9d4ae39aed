/*
 * Gives the in-memory presenter's input wait to a scripted user, and installs that presenter when
 * it is first asked for.
 */
#include "testing/headless_presenter.h"

#include "user/user_model.h"

namespace tarnelo {

void HeadlessPresenter::WaitForInput() {
    // Falls back to the real wait only when no script step is left and no idle action is taken.
    if (user_.RunNextStep() || user_.ActWhenIdle()) return;
    InMemoryPresenter::WaitForInput();
}

ScriptedUser& HeadlessUser() {
    UserModel& model = UserModel::Get();
    auto* headless = dynamic_cast<HeadlessPresenter*>(&model.presenter());
    // A presenter of any other kind is replaced, so later calls find this same headless one.
    if (!headless) {
        auto fresh = std::make_unique<HeadlessPresenter>();
        headless = fresh.get();
        model.SetPresenter(std::move(fresh));
    }
    return headless->user();
}

}  // namespace tarnelo
