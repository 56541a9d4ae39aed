// The user's pictures folder as SHGetFolderPathW(CSIDL_MYPICTURES) will find it until the scope ends.
#ifndef TARNELO_TESTING_SCOPED_PICTURES_FOLDER_H
#define TARNELO_TESTING_SCOPED_PICTURES_FOLDER_H

#include <cstdlib>
#include <optional>
#include <string>

#include "testing/scoped_environment.h"

namespace tarnelo::testing {

class ScopedPicturesFolder {
public:
    // The given folder (UTF-8), or, with nullopt, none that can be resolved (no HOME, no XDG settings).
    explicit ScopedPicturesFolder(const std::optional<std::string>& folder)
        : pictures_("XDG_PICTURES_DIR", folder ? folder->c_str() : nullptr),
          home_("HOME", folder ? std::getenv("HOME") : nullptr),
          config_("XDG_CONFIG_HOME", folder ? std::getenv("XDG_CONFIG_HOME") : nullptr) {}

private:
    ScopedEnvironment pictures_;
    ScopedEnvironment home_;
    ScopedEnvironment config_;
};

}  // namespace tarnelo::testing

#endif
