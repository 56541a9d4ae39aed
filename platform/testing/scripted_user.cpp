/*
 * Keeps a queue of steps a test adds and runs one per input wait against the windows of UserModel.
 * Run finds each step's target (the top modal, the focused window or a window in z-order) and
 * reports a Problem when there is none. ModalStarted and ModalEnded keep the stack of open modals
 * and the records of boxes and dialogs. When the queue is empty, ActWhenIdle can close windows one
 * at a time, up to a bound.
 */
#include "testing/scripted_user.h"

#include <algorithm>
#include <string>

#include "log.h"
#include "user/user_input.h"
#include "user/user_model.h"

namespace tarnelo {
namespace {

// The static text of a message box is its only static control.
std::u16string MessageBoxText(Window& box) {
    UserModel& model = UserModel::Get();
    for (HWND c : box.children)
        if (Window* child = model.Find(c); child && child->kind == WindowKind::Static) return child->text;
    // Empty when the box has no static child.
    return {};
}

// A control of the dialog, or of a page inside it (a child dialog), by id; the dialog's own come first.
HWND FindControl(HWND dialog, int id) {
    UserModel& model = UserModel::Get();
    Window* d = model.Find(dialog);
    if (!d) return nullptr;
    // The first loop skips child dialogs, so a page's control never hides a dialog's own control
    // with the same id. Only visible pages are then searched, depth-first.
    for (HWND c : d->children)
        if (Window* child = model.Find(c); child && child->id == id && child->kind != WindowKind::Dialog) return c;
    for (HWND c : d->children)
        if (Window* child = model.Find(c); child && child->kind == WindowKind::Dialog && child->visible())
            if (HWND found = FindControl(c, id)) return found;
    return nullptr;
}

}  // namespace

void ScriptedUser::ChooseMenu(UINT id) { steps_.push_back(Step(Step::Menu, id)); }
void ScriptedUser::TypeText(int controlId, std::u16string text) {
    steps_.push_back(Step(Step::Type, static_cast<UINT>(controlId), false, std::move(text)));
}
void ScriptedUser::PressButton(int controlId) { steps_.push_back(Step(Step::Button, static_cast<UINT>(controlId))); }
void ScriptedUser::SelectItem(int controlId, int index) {
    Step s{Step::Select, static_cast<UINT>(controlId)};
    // With the index set and no text, Run selects by position.
    s.index = index;
    steps_.push_back(std::move(s));
}
void ScriptedUser::SelectItem(int controlId, std::u16string text) {
    Step s{Step::Select, static_cast<UINT>(controlId), false, std::move(text)};
    // With index -1, Run looks the text up among the combo's items.
    s.index = -1;
    steps_.push_back(std::move(s));
}
void ScriptedUser::PressKey(UINT virtualKey, bool shift) { steps_.push_back(Step(Step::Key, virtualKey, shift)); }
void ScriptedUser::TypeChar(char16_t ch, bool alt) { steps_.push_back(Step(Step::Char, ch, alt)); }
void ScriptedUser::PressCloseBox() { steps_.push_back(Step(Step::CloseBox)); }
void ScriptedUser::AnswerMessageBox() { steps_.push_back(Step(Step::AnswerBox)); }
void ScriptedUser::Do(std::function<void()> step) {
    Step s{Step::Custom};
    s.custom = std::move(step);
    steps_.push_back(std::move(s));
}

bool ScriptedUser::RunNextStep() {
    if (steps_.empty()) return false;
    // The step is popped only when Run returns true; false leaves it at the front for the next
    // wait. Running any step resets the idle count.
    Step step = steps_.front();
    idleActions_ = 0;
    if (Run(step)) steps_.pop_front();
    return true;
}

HWND ScriptedUser::TopModal(bool messageBox) const {
    UserModel& model = UserModel::Get();
    // Searches the newest modal first and skips modals of the other kind, so a message box above a
    // dialog does not hide the dialog from Type or Button steps.
    for (auto it = modals_.rbegin(); it != modals_.rend(); ++it) {
        Window* w = model.Find(*it);
        if (w && w->dialog && w->dialog->messageBox == messageBox) return *it;
    }
    return nullptr;
}

bool ScriptedUser::CloseTopModal() {
    if (modals_.empty()) return false;
    UserModel& model = UserModel::Get();
    HWND top = modals_.back();
    Window* w = model.Find(top);
    if (!w) return false;
    // A message box is closed with its OK button; other modals, or a box without OK, are closed by
    // their close box.
    if (w->dialog && w->dialog->messageBox) {
        if (HWND ok = FindControl(top, IDOK)) return ClickButton(ok);
    }
    return PressCloseBoxOf(top);
}

bool ScriptedUser::Run(const Step& step) {
    UserModel& model = UserModel::Get();
    switch (step.kind) {
        case Step::Menu: {
            HWND target = nullptr;
            // The target is the first window in z-order that has a menu and is not being
            // destroyed.
            for (HWND top : model.zOrder())
                if (Window* w = model.Find(top); w && w->menu && !w->destroying) {
                    target = top;
                    break;
                }
            if (!target) {
                Problem("menu command " + std::to_string(step.value) + ": no window with a menu");
                return true;
            }
            // If that window is disabled and a modal could be closed, returns false so the same
            // menu step is retried after the modal has gone.
            if (!IsWindowEnabled(target) && CloseTopModal()) return false;
            if (!ChooseMenuCommand(target, step.value))
                Problem("menu command " + std::to_string(step.value) + " could not be chosen");
            return true;
        }
        case Step::Type:
        case Step::Button: {
            HWND dialog = TopModal(false);
            HWND control = dialog ? FindControl(dialog, static_cast<int>(step.value)) : nullptr;
            bool done = step.kind == Step::Type ? TypeIntoEdit(control, step.text) : ClickButton(control);
            if (!done)
                Problem((step.kind == Step::Type ? "typing into control " : "pressing button ") +
                        std::to_string(step.value) + ": no such control in an open dialog");
            return true;
        }
        case Step::Select: {
            HWND dialog = TopModal(false);
            HWND control = dialog ? FindControl(dialog, static_cast<int>(step.value)) : nullptr;
            int index = step.index;
            // The text is looked up only when the step has no index; text that is not found leaves
            // -1 to be passed on.
            if (Window* combo = model.Find(control); combo && index < 0) {
                auto at = std::find(combo->items.begin(), combo->items.end(), step.text);
                if (at != combo->items.end()) index = static_cast<int>(at - combo->items.begin());
            }
            if (!SelectComboItem(control, index))
                Problem("choosing item " + std::to_string(step.index) + " of control " + std::to_string(step.value) +
                        ": no such combo box or item in an open dialog");
            return true;
        }
        case Step::Key:
        case Step::Char: {
            HWND target = GetFocus();
            // Without focus, the key goes to the first window in z-order.
            if (!target && !model.zOrder().empty()) target = model.zOrder().front();
            bool done = step.kind == Step::Key ? PostKey(target, step.value, step.held)
                                               : PostChar(target, static_cast<char16_t>(step.value), step.held);
            if (!done) Problem("key " + std::to_string(step.value) + ": no window takes input");
            return true;
        }
        case Step::CloseBox: {
            // The top modal is closed first; if there is none, the first visible, enabled window
            // in z-order.
            HWND target = modals_.empty() ? nullptr : modals_.back();
            if (!target)
                for (HWND top : model.zOrder())
                    if (IsWindowVisible(top) && IsWindowEnabled(top)) {
                        target = top;
                        break;
                    }
            if (!PressCloseBoxOf(target)) Problem("close box: no window to close");
            return true;
        }
        case Step::AnswerBox: {
            HWND box = TopModal(true);
            HWND ok = box ? FindControl(box, IDOK) : nullptr;
            if (!ClickButton(ok)) Problem("answer: no message box is open");
            return true;
        }
        // A custom step always counts as done.
        case Step::Custom: step.custom(); return true;
    }
    return true;
}

bool ScriptedUser::ActWhenIdle() {
    if (whenIdle_ == WhenIdle::Wait) return false;
    // A program that never lets its windows close would keep the user closing them for ever.
    constexpr int kMaxIdleActions = 100;
    // The problem is reported once, when the count first reaches the bound. Later calls return
    // false, so the presenter waits for posts instead, until a script step resets the count.
    if (idleActions_ == kMaxIdleActions) {
        TLOG_ERROR("user", "headless user: %d windows closed without the program ending; waiting instead",
                   kMaxIdleActions);
        Problem("the program did not end after its windows were closed");
    }
    if (idleActions_++ >= kMaxIdleActions) return false;
    // Each idle call closes one window: the top modal first, else the first visible, enabled
    // window in z-order.
    if (CloseTopModal()) return true;
    UserModel& model = UserModel::Get();
    for (HWND top : model.zOrder())
        if (IsWindowVisible(top) && IsWindowEnabled(top)) return PressCloseBoxOf(top);
    return false;
}

void ScriptedUser::ModalStarted(HWND dialog) {
    // Every modal is pushed, even one not in the model or not a dialog, so ModalEnded's erase
    // finds it.
    modals_.push_back(dialog);
    Window* w = UserModel::Get().Find(dialog);
    if (!w || !w->dialog) return;
    if (w->dialog->messageBox) {
        boxes_.push_back(MessageBoxRecord{w->owner, w->text, MessageBoxText(*w)});
        TLOG_INFO("user", "message box shown (%zu characters of text)", boxes_.back().text.size());
    } else {
        // The record's index is stacked, so that with nested dialogs ModalEnded finishes the
        // innermost open one.
        openDialogRecords_.push_back(dialogs_.size());
        dialogs_.push_back(DialogRecord{w->owner, w->dialog->templateName, w->text, false, 0});
    }
}

void ScriptedUser::ModalEnded(HWND dialog) {
    std::erase(modals_, dialog);
    Window* w = UserModel::Get().Find(dialog);
    // Message boxes have no open record to finish.
    if (!w || !w->dialog || w->dialog->messageBox || openDialogRecords_.empty()) return;
    // The last open record is taken rather than looked up by handle, so dialogs are taken to end
    // in reverse order of starting.
    DialogRecord& record = dialogs_[openDialogRecords_.back()];
    openDialogRecords_.pop_back();
    record.ended = true;
    record.result = w->dialog->result;
}

}  // namespace tarnelo
