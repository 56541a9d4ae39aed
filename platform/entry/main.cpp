// The process entry point: picks the presenter, then runs the program's wWinMain.
// TARNELO_PRESENTER=qt (the default) shows real windows; TARNELO_PRESENTER=headless keeps them in memory.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <windows.h>

#include "user/qt/qt_presenter.h"

int main(int argc, char** argv) {
    const char* choice = std::getenv("TARNELO_PRESENTER");
    std::string_view presenter = choice && *choice ? choice : "qt";
    if (presenter == "qt") {
        if (!tarnelo::InstallQtPresenter(argc, argv)) return 1;
    } else if (presenter != "headless") {
        std::fprintf(stderr, "TARNELO_PRESENTER must be qt or headless, not %s\n", choice);
        return 2;
    }
    // The program ignores its command line.
    WCHAR commandLine[1] = {0};
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
