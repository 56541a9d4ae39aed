// Input a person gives, as every presenter hands it to the model. Each refuses (false) when the window is
// gone or its top-level window is disabled, for example while a modal dialog or message box is open over
// it. GUI thread.
#ifndef TARNELO_PLATFORM_USER_USER_INPUT_H
#define TARNELO_PLATFORM_USER_USER_INPUT_H

#include <string>

#include <windows.h>

namespace tarnelo {

HWND TopLevelOf(HWND hwnd);
bool AcceptsInput(HWND hwnd);
// A key (WM_KEYDOWN, WM_SYSKEYDOWN with Alt; with shift, between Shift's own down and up) or a character
// (WM_CHAR; WM_SYSCHAR with Alt) typed into the window. The model gives it to the window that has the focus
// when it takes it (the window typed into when none has), as it gives every key.
bool PostKey(HWND typedInto, UINT virtualKey, bool shift = false, bool alt = false);
bool PostChar(HWND typedInto, char16_t ch, bool alt);
// The insertion point of an edit control, placed by the user (a click), and whether its whole text is
// selected. Nothing is sent; the edit's next key takes it from there.
bool PlaceEditCaret(HWND edit, size_t caret, bool allSelected);
// A menu command of the window's menu bar; refused when the item cannot be selected.
bool ChooseMenuCommand(HWND window, UINT id);
bool ClickButton(HWND button);
// An automatic check box clicked or spaced changes its state before it tells its dialog.
void ToggleAutoCheckBox(HWND button);
// Replaces the text of an edit control and notifies its dialog.
bool TypeIntoEdit(HWND edit, const std::u16string& text);
// Chooses an item of a combo box's list and notifies its dialog.
bool SelectComboItem(HWND combo, int index);
// The close box of a top-level window.
bool PressCloseBoxOf(HWND window);

}  // namespace tarnelo

#endif
