// My Pictures: the XDG pictures folder from the environment, the user-dirs file or the home folder.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include "kernel32/utf.h"
#include "testing/scoped_environment.h"

using tarnelo::testing::ScopedEnvironment;

namespace {

// Each test gets a fresh temporary root holding a home folder with its .config and a separate
// config folder for XDG_CONFIG_HOME, and TearDown removes the whole tree so no case sees files
// from another test.
class FolderPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and root_ is read back from it after the call.
        char pattern[] = "/tmp/tarnelo-folders-XXXXXX";
        // A failed mkdtemp stops the test here, before root_ is built from an unfilled pattern.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/home/.config");
        std::filesystem::create_directories(root_ + "/config");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the code under test reads it.
    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string root_;
};

TEST_F(FolderPathsTest, ResolvesThePicturesFolder) {
    const std::string home = root_ + "/home";
    // One row per case: which of XDG_PICTURES_DIR, HOME and XDG_CONFIG_HOME are set, what the
    // user-dirs file says, and the expected path.
    const struct {
        const char* name;
        std::optional<std::string> env;       // XDG_PICTURES_DIR
        bool hasHome;                         // HOME set to <root>/home
        bool configHome;                      // XDG_CONFIG_HOME set to <root>/config
        std::optional<std::string> userDirs;  // contents of the user-dirs file in use
        std::optional<std::string> expected;  // nullopt: failure
    } cases[] = {
        {"environment first", "/srv/pics", true, false, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/srv/pics"},
        {"environment without trailing separator", "/srv/pics//", true, false, std::nullopt, "/srv/pics"},
        {"root stays root", "/", true, false, std::nullopt, "/"},
        {"environment without home", "/srv/pics", false, false, std::nullopt, "/srv/pics"},
        {"user-dirs in the config folder", std::nullopt, true, false, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home + "/Bilder"},
        {"user-dirs in XDG_CONFIG_HOME", std::nullopt, true, true, "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n",
         home + "/Fotos"},
        {"absolute value", std::nullopt, true, false, "XDG_PICTURES_DIR=\"/data/pics\"\n", "/data/pics"},
        {"$HOME alone", std::nullopt, true, false, "XDG_PICTURES_DIR=\"$HOME\"\n", home},
        {"comments, other keys, last assignment wins", std::nullopt, true, false,
         "# XDG_PICTURES_DIR=\"$HOME/commented\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
         "XDG_PICTURES_DIR=\"$HOME/first\"\n  XDG_PICTURES_DIR=\"$HOME/second\"\n",
         home + "/second"},
        {"escaped quote", std::nullopt, true, false, "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n",
         home + "/My \"Pics\""},
        {"relative value ignored", std::nullopt, true, false, "XDG_PICTURES_DIR=\"pics\"\n", home + "/Pictures"},
        {"$HOMEX is not $HOME", std::nullopt, true, false, "XDG_PICTURES_DIR=\"$HOMEX/pics\"\n", home + "/Pictures"},
        {"unterminated quote ignored", std::nullopt, true, false, "XDG_PICTURES_DIR=\"$HOME/x\n", home + "/Pictures"},
        {"no user-dirs file", std::nullopt, true, false, std::nullopt, home + "/Pictures"},
        {"non-ASCII", "/srv/Bilder \xc3\xa9t\xc3\xa9", true, false, std::nullopt, "/srv/Bilder \xc3\xa9t\xc3\xa9"},
        {"longest that fits", "/" + std::string(258, 'p'), true, false, std::nullopt, "/" + std::string(258, 'p')},
        {"one unit too long", "/" + std::string(259, 'p'), true, false, std::nullopt, std::nullopt},
        {"nothing to go by", std::nullopt, false, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both places a user-dirs file can be are cleared first, so a file written for an earlier
        // case cannot answer this one.
        std::filesystem::remove(home + "/.config/user-dirs.dirs");
        std::filesystem::remove(root_ + "/config/user-dirs.dirs");
        // The file goes where the case says the lookup should search: under XDG_CONFIG_HOME when
        // that is set, otherwise under $HOME/.config.
        if (c.userDirs)
            WriteFile((c.configHome ? root_ + "/config" : home + "/.config") + "/user-dirs.dirs", *c.userDirs);
        // A null value is passed where the case has no value for the variable.
        ScopedEnvironment env("XDG_PICTURES_DIR", c.env ? c.env->c_str() : nullptr);
        ScopedEnvironment homeVar("HOME", c.hasHome ? home.c_str() : nullptr);
        // configPath is a named local so the pointer handed to ScopedEnvironment stays valid for
        // as long as config lives.
        std::string configPath = root_ + "/config";
        ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome ? configPath.c_str() : nullptr);

        WCHAR path[MAX_PATH];
        // Filling the buffer with '#' makes an unterminated or unwritten result show up in the
        // comparison instead of passing on zeroed memory.
        std::fill(std::begin(path), std::end(path), u'#');
        // Worked bound: "longest that fits" is 1 + 258 = 259 characters, which with the terminator
        // fills MAX_PATH (260) exactly, while 1 + 259 = 260 characters need 261 units and must
        // fail.
        HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, path);
        if (c.expected) {
            EXPECT_EQ(hr, S_OK);
            // The expected UTF-8 text is converted to UTF-16 so the non-ASCII case compares unit
            // by unit.
            EXPECT_EQ(std::u16string(path), tarnelo::FromUtf8(*c.expected));
        } else {
            EXPECT_TRUE(FAILED(hr));
            // On failure the first unit must be set to 0, so a caller reading the buffer sees an
            // empty string rather than the '#' fill.
            EXPECT_EQ(path[0], 0) << "an empty path on failure";
        }
    }
}

TEST_F(FolderPathsTest, OtherFoldersAreNotKnown) {
    WCHAR path[MAX_PATH] = u"x";
    // Any folder id other than CSIDL_MYPICTURES is refused with E_INVALIDARG, and the buffer is
    // still emptied.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005 /* My Documents */, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
    EXPECT_EQ(path[0], 0);
    // A null output buffer is refused with E_INVALIDARG.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, nullptr), E_INVALIDARG);
}

}  // namespace
