// The virtual camera's test picture judged by its features, found in the picture itself by
// pattern_features.py (through PIL), never by drawing the picture again with the code under test.
#ifndef TARNELO_TESTS_SUPPORT_PATTERN_FEATURES_H
#define TARNELO_TESTS_SUPPORT_PATTERN_FEATURES_H

#include <cstdio>
#include <fstream>
#include <string>

#include <windows.h>

namespace tarnelo::testing {

// "ok\n" when the picture in the file (any format PIL reads) shows the test picture; else what does not hold.
inline std::string PatternFeatureFaults(const std::string& picture) {
    // Without a camera emulator the test may run under: the checker is a process of its own.
    std::string command =
        "env -u LD_PRELOAD /usr/bin/python3 '" TARNELO_TESTS_DIR "/support/pattern_features.py' '" + picture + "' 2>&1";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return "cannot run " + command;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A BMP of a frame as a DIB describes it (rows bottom-up when the height is positive), for PIL to read.
inline bool WriteDibAsBitmap(const std::string& path, const BITMAPINFOHEADER& header, const void* pixels,
                             size_t bytes) {
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(static_cast<const char*>(pixels), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

}  // namespace tarnelo::testing

#endif
