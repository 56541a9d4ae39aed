// The process entry point: picks the presenter, then runs the program's wWinMain.
// TARNELO_PRESENTER=qt (the default) shows real windows; TARNELO_PRESENTER=headless keeps them in memory.
// SIGTERM, SIGINT and SIGHUP close the program's windows; graphs still running when the process exits
// (the X connection lost, say) are stopped on the way out, so their files are finished.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <windows.h>

#include "user/qt/qt_presenter.h"
#include "user/termination_signals.h"

int main(int argc, char** argv) {
    const char* choice = std::getenv("TARNELO_PRESENTER");
    std::string_view presenter = choice && *choice ? choice : "qt";
    if (presenter == "qt") {
        if (!tarnelo::InstallQtPresenter(argc, argv)) return 1;
    } else if (presenter != "headless") {
        std::fprintf(stderr, "TARNELO_PRESENTER must be qt or headless, not %s\n", choice);
        return 2;
    }
    // A signal to end closes the windows, as the user would, so recordings are finished.
    tarnelo::CloseWindowsOnTerminationSignals();
    // The program ignores its command line.
    WCHAR commandLine[1] = {0};
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
