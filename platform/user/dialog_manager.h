// Modal dialogs from templates: how the model lays them out and runs their loop. GUI thread.
#ifndef TARNELO_PLATFORM_USER_DIALOG_MANAGER_H
#define TARNELO_PLATFORM_USER_DIALOG_MANAGER_H

#include <string>

#include "user/dialog_template.h"

namespace tarnelo {

// Dialog units to pixels with the template's base units (user_metrics.h).
int DialogUnitsToPixelsX(int units, int baseX);
int DialogUnitsToPixelsY(int units, int baseY);

// Creates a dialog as a child of parent (a page inside another dialog) at the template's place in the
// parent's client area, with its controls, and sends WM_INITDIALOG. The parent destroys it with itself.
HWND CreateChildDialog(const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param, HINSTANCE instance);

// Creates the dialog and its controls, disables the owner's top-level window, sends WM_INITDIALOG, shows
// the dialog and runs a nested message loop until EndDialog; then re-enables the owner and destroys the
// dialog. A quit message ends the loop early and is posted again for the outer loop. -1 on failure.
INT_PTR RunModalDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, HINSTANCE instance,
                       const std::u16string& templateName, bool messageBox);

}  // namespace tarnelo

#endif
