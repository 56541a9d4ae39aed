// Shell folders on the XDG layout. My Pictures is the XDG pictures folder: XDG_PICTURES_DIR from the
// environment, else from the user-dirs file, else ~/Pictures.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <shlobj.h>
#include <windows.h>

#include "kernel32/utf.h"
#include "log.h"

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// One value of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes; a backslash escapes
// the next character. Anything else is not a folder.
std::optional<std::string> ParseUserDirValue(const std::string& quoted, const std::string& home) {
    if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
    std::string value;
    size_t i = 1;
    for (; i < quoted.size() && quoted[i] != '"'; ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        value += quoted[i];
    }
    if (i == quoted.size()) return std::nullopt;
    const std::string prefix = "$HOME";
    if (value.compare(0, prefix.size(), prefix) == 0 &&
        (value.size() == prefix.size() || value[prefix.size()] == '/')) {
        if (home.empty()) return std::nullopt;
        return home + value.substr(prefix.size());
    }
    if (value.empty() || value.front() != '/') return std::nullopt;
    return value;
}

std::optional<std::string> FromUserDirsFile(const std::string& home) {
    std::string file;
    if (auto config = Environment("XDG_CONFIG_HOME"); config && config->front() == '/')
        file = *config + "/user-dirs.dirs";
    else if (!home.empty())
        file = home + "/.config/user-dirs.dirs";
    else
        return std::nullopt;
    std::ifstream in(file);
    std::optional<std::string> found;
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        // The last assignment wins, as when the shell reads the file.
        if (auto value = ParseUserDirValue(line.substr(start + key.size()), home)) found = value;
    }
    return found;
}

std::optional<std::string> PicturesFolder() {
    if (auto folder = Environment("XDG_PICTURES_DIR")) return folder;
    std::string home = Environment("HOME").value_or("");
    if (auto folder = FromUserDirsFile(home)) return folder;
    if (home.empty()) return std::nullopt;
    return home + "/Pictures";
}

HRESULT Fail(LPWSTR path, HRESULT hr) {
    if (path) path[0] = 0;
    return hr;
}

}  // namespace

// Any thread. On failure the path is empty.
HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    if (!path) return E_INVALIDARG;
    if (folder != CSIDL_MYPICTURES) {
        TLOG_ERROR("shell32", "SHGetFolderPathW: folder 0x%x is not known here", static_cast<unsigned>(folder));
        return Fail(path, E_INVALIDARG);
    }
    auto found = PicturesFolder();
    if (!found) {
        TLOG_ERROR("shell32", "SHGetFolderPathW: no pictures folder (neither XDG_PICTURES_DIR nor HOME is set)");
        return Fail(path, E_FAIL);
    }
    // Folders come without a trailing separator.
    while (found->size() > 1 && found->back() == '/') found->pop_back();
    std::u16string wide = tarnelo::FromUtf8(*found);
    if (wide.size() >= MAX_PATH) {
        TLOG_ERROR("shell32", "SHGetFolderPathW: %s is longer than %d units", found->c_str(), MAX_PATH - 1);
        return Fail(path, HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    }
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
    return S_OK;
}
