// A test tool, in the test-support library only. The user of the headless presenter: a script of steps that act on the
// model as a person would (choose a menu command, type into a dialog, press keys and buttons, answer message boxes),
// and a record of what was shown. Each step runs when the program next waits for input. GUI thread.
#ifndef TARNELO_PLATFORM_TESTING_SCRIPTED_USER_H
#define TARNELO_PLATFORM_TESTING_SCRIPTED_USER_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace tarnelo {

struct MessageBoxRecord {
    HWND owner = nullptr;
    std::u16string caption;
    std::u16string text;
};

struct DialogRecord {
    HWND owner = nullptr;
    std::u16string templateName;  // the resource name, or "#<id>"
    std::u16string caption;
    bool ended = false;
    INT_PTR result = 0;
};

class ScriptedUser {
public:
    // What the user does when the script has run out and the program waits: close the topmost modal
    // box or dialog (OK, or the close box), else close the topmost window; or wait for another thread.
    enum class WhenIdle { CloseTopWindow, Wait };

    // Chooses a command from the menu bar of the topmost window that has one. A message box or dialog
    // still open is closed first (OK, or the close box), as a person would before reaching the menu.
    // An item that cannot be selected is reported in problems() and nothing happens.
    void ChooseMenu(UINT id);
    // In the open dialog: replace a control's text as typing would, and click a button.
    void TypeText(int controlId, std::u16string text);
    void PressButton(int controlId);
    // Chooses the item at index, or the item with this text, in a combo box of the open dialog.
    void SelectItem(int controlId, int index);
    void SelectItem(int controlId, std::u16string text);
    // Keys to the window with the focus: a key (VK_RETURN, VK_ESCAPE, VK_TAB, VK_SPACE), with Shift held
    // if asked, or a character, with Alt held for WM_SYSCHAR.
    void PressKey(UINT virtualKey, bool shift = false);
    void PressEnter() { PressKey(VK_RETURN); }
    void PressEscape() { PressKey(VK_ESCAPE); }
    void TypeChar(char16_t ch, bool alt = false);
    // The close box of the topmost window (a dialog, a message box or a window).
    void PressCloseBox();
    // OK in the open message box.
    void AnswerMessageBox();
    // Anything else, run when the program waits.
    void Do(std::function<void()> step);

    void SetWhenIdle(WhenIdle whenIdle) { whenIdle_ = whenIdle; }
    size_t pendingSteps() const { return steps_.size(); }

    const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
    const std::vector<DialogRecord>& dialogs() const { return dialogs_; }
    // Steps that found nothing to act on, in words.
    const std::vector<std::string>& problems() const { return problems_; }
    // The modal windows open now, innermost last.
    const std::vector<HWND>& modals() const { return modals_; }

    // For the headless presenter.
    bool RunNextStep();
    bool ActWhenIdle();
    void ModalStarted(HWND dialog);
    void ModalEnded(HWND dialog);

private:
    struct Step {
        enum Kind { Menu, Type, Button, Select, Key, Char, CloseBox, AnswerBox, Custom } kind;
        explicit Step(Kind k, UINT v = 0, bool a = false, std::u16string t = {})
            : kind(k), value(v), held(a), text(std::move(t)) {}
        UINT value = 0;
        bool held = false;  // Alt with a character, Shift with a key
        int index = 0;
        std::u16string text;
        std::function<void()> custom;
    };
    // False when the step has to wait for a modal window to close first.
    bool Run(const Step& step);
    HWND TopModal(bool messageBox) const;
    bool CloseTopModal();
    void Problem(std::string what) { problems_.push_back(std::move(what)); }

    std::deque<Step> steps_;
    WhenIdle whenIdle_ = WhenIdle::CloseTopWindow;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<DialogRecord> dialogs_;
    std::vector<size_t> openDialogRecords_;
    std::vector<HWND> modals_;
    std::vector<std::string> problems_;
    int idleActions_ = 0;  // since the last scripted step
};

// GUI thread. The scripted user of the headless presenter; installs the headless presenter in place of
// any other. The user lasts until the model is reset.
ScriptedUser& HeadlessUser();

}  // namespace tarnelo

#endif
