// The process entry point: the main thread becomes the GUI thread; installs the Qt presenter, then runs the program's
// wWinMain. SIGTERM, SIGINT and SIGHUP close the program's windows; graphs still running when the process exits (the X
// connection lost, say) are stopped on the way out, so their files are finished.
#include <windows.h>

#include "entry/platform_classes.h"
#include "user/qt/qt_presenter.h"
#include "user/termination_signals.h"
#include "user/user_model.h"

int main(int argc, char** argv) {
    tarnelo::UserModel::Get().SetGuiThread();
    tarnelo::RegisterPlatformClasses();
    if (!tarnelo::InstallQtPresenter(argc, argv)) return 1;
    // A signal to end closes the windows, as the user would, so recordings are finished.
    tarnelo::CloseWindowsOnTerminationSignals();
    // The program ignores its command line.
    WCHAR commandLine[1] = {0};
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
