// Files over POSIX: separators, dispositions, sharing, reads and writes, and the Win32 error each
// failure leaves in the thread's last error.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "kernel32/utf.h"
#include "testing/unprivileged_user.h"

namespace {

// Each test gets its own fresh temporary folder, which is removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarnelo-files-XXXXXX";
        // mkdtemp replaces the X's in place, so `pattern` then holds the folder's real name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // The owner's permissions are restored first because one test takes write permission away
        // from the folder. Without that, remove_all could not delete what is inside it.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(root_);
    }

    // A path under the test folder, written with Windows separators.
    std::u16string Path(const std::string& name) const {
        // The slashes are turned into backslashes so every open through Path goes through
        // CreateFileW's separator handling.
        std::u16string path = tarnelo::FromUtf8(root_ + "/" + name);
        for (auto& c : path)
            if (c == u'/') c = u'\\';
        return path;
    }
    // Reads the bytes straight through the standard library, so the check does not depend on the
    // API under test.
    std::string Contents(const std::string& name) const {
        std::ifstream in(root_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static HANDLE Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileW(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
    }
    static BOOL Write(HANDLE file, const std::string& bytes) {
        // `written` is seeded so that a successful call is seen to set it to the full size. On
        // failure the count is compared with itself, so it is not checked.
        DWORD written = 12345;
        BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        EXPECT_EQ(written, ok ? bytes.size() : written);
        return ok;
    }

    std::string root_;
};

TEST_F(FilesTest, WritesAndReadsBackThroughEitherSeparator) {
    HANDLE file = Open(Path("snap.bmp"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Creating a file that did not exist leaves ERROR_SUCCESS as the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(Write(file, "BM"));
    // 100000 bytes are written in one call and must all be reported as written.
    EXPECT_TRUE(Write(file, std::string(100000, 'x')));
    // A zero-byte write still succeeds.
    EXPECT_TRUE(Write(file, ""));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Contents("snap.bmp"), "BM" + std::string(100000, 'x'));

    // The same file is opened this time with forward slashes, so both separators reach the same
    // file.
    file = Open(tarnelo::FromUtf8(root_ + "/snap.bmp"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<char> buffer(4);
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer.data(), 2, &read, nullptr));
    EXPECT_EQ(std::string(buffer.data(), read), "BM");
    buffer.resize(200000);
    // Asking for more than is left returns just the remaining 100000 bytes.
    EXPECT_TRUE(ReadFile(file, buffer.data(), 200000, &read, nullptr));
    EXPECT_EQ(read, 100000u);
    EXPECT_TRUE(ReadFile(file, buffer.data(), 10, &read, nullptr)) << "the end of the file is no failure";
    EXPECT_EQ(read, 0u);
    // A handle opened only for reading refuses writes and leaves ERROR_ACCESS_DENIED.
    EXPECT_FALSE(Write(file, "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "opened for reading only";
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FilesTest, Dispositions) {
    std::ofstream(root_ + "/old.bmp") << "previous contents";
    HANDLE file = Open(Path("old.bmp"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Replacing an existing file succeeds, yet still reports ERROR_ALREADY_EXISTS in the last
    // error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "replaced, not an error";
    EXPECT_TRUE(Write(file, "new"));
    CloseHandle(file);
    EXPECT_EQ(Contents("old.bmp"), "new") << "CREATE_ALWAYS truncates";

    // The last error is cleared so the check below sees only what this open set.
    SetLastError(0);
    EXPECT_EQ(Open(Path("old.bmp"), GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    file = Open(Path("old.bmp"), GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(file);
    EXPECT_EQ(Contents("old.bmp"), "new") << "OPEN_ALWAYS keeps the contents";

    file = Open(Path("old.bmp"), GENERIC_WRITE, 0, TRUNCATE_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(Contents("old.bmp"), "");

    file = Open(Path("fresh.bmp"), GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Like CREATE_ALWAYS on a new file, a successful CREATE_NEW leaves ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(file);
    // TRUNCATE_EXISTING needs write access, so a read-only request is an invalid parameter. The
    // unknown disposition 99 fails the same way.
    EXPECT_EQ(Open(Path("old.bmp"), GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Open(Path("old.bmp"), GENERIC_READ, 0, 99), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, ShareModeZeroKeepsOtherOpensOut) {
    HANDLE first = Open(Path("locked.bmp"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // This handle shares nothing, so the three opens below are refused whatever access and sharing
    // they ask for.
    EXPECT_TRUE(Write(first, "kept"));
    const struct {
        const char* name;
        DWORD access;
        DWORD share;
        DWORD disposition;
    } refused[] = {
        {"replace it", GENERIC_WRITE, 0, CREATE_ALWAYS},
        {"read it, sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
        {"truncate it", GENERIC_WRITE, FILE_SHARE_WRITE, TRUNCATE_EXISTING},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Open(Path("locked.bmp"), r.access, r.share, r.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(CloseHandle(first));
    // None of the refused opens, including the two that would replace or truncate the file,
    // changed its contents.
    EXPECT_EQ(Contents("locked.bmp"), "kept") << "a refused open changes nothing";

    // Two readers that both share reading can be open together.
    HANDLE reader = Open(Path("locked.bmp"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE second = Open(Path("locked.bmp"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_NE(second, INVALID_HANDLE_VALUE) << "readers that share reading";
    // A writer is refused because neither reader shares writing.
    EXPECT_EQ(Open(Path("locked.bmp"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE)
        << "a writer the readers do not share with";
    CloseHandle(reader);
    CloseHandle(second);
}

TEST_F(FilesTest, FailuresSetTheWin32Error) {
    std::filesystem::create_directory(root_ + "/folder");
    std::ofstream(root_ + "/plain.bmp") << "x";
    // A file used as a folder in a path gives ERROR_PATH_NOT_FOUND, as a missing folder does. A
    // 304-character name gives ERROR_FILENAME_EXCED_RANGE, and an empty path also gives
    // ERROR_PATH_NOT_FOUND.
    const struct {
        const char* name;
        std::u16string path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"missing file", Path("none.bmp"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", Path("no folder\\snap.bmp"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"a folder opened as a file", Path("folder"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"a folder opened for reading", Path("folder"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a file taken as a folder", Path("plain.bmp\\x.bmp"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"name too long", Path(std::string(300, 'n') + ".bmp"), GENERIC_WRITE, CREATE_ALWAYS,
         ERROR_FILENAME_EXCED_RANGE},
        {"empty name", u"", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last error is cleared before each case, so a value left by an earlier case cannot
        // pass for this one.
        SetLastError(0);
        EXPECT_EQ(Open(c.path, c.access, 0, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }

    // A folder anyone may enter but nobody may write in, tried by a user that permissions hold back.
    namespace fs = std::filesystem;
    // Read and enter permissions are set for everyone but write for no one, so creating a file in
    // the folder must fail for any user the permissions apply to.
    fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::u16string denied = Path("denied.bmp");
    // The path is built beforehand and captured by reference. The result is empty when the check
    // could not run as an unprivileged user, and otherwise holds the last error from the failed
    // open.
    std::optional<uint32_t> error = tarnelo::testing::RunAsUnprivilegedUser([&] {
        HANDLE file = Open(denied, GENERIC_WRITE, 0, CREATE_ALWAYS);
        return file == INVALID_HANDLE_VALUE ? GetLastError() : uint32_t{ERROR_SUCCESS};
    });
    // Write permission is restored right away, so the checks that follow do not run against a
    // locked folder.
    fs::permissions(root_, fs::perms::owner_all);
    ASSERT_TRUE(error.has_value()) << "the check did not run as an unprivileged user";
    EXPECT_EQ(*error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The refused create left no file behind.
    EXPECT_FALSE(fs::exists(root_ + "/denied.bmp"));

    // /dev/full opens normally, but every write to it fails with ENOSPC, which must show up as
    // ERROR_DISK_FULL.
    HANDLE full = Open(u"/dev/full", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Write(full, "BM"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    CloseHandle(full);
}

TEST_F(FilesTest, HandlesAreCheckedAndClosedOnce) {
    HANDLE file = Open(Path("once.bmp"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(CloseHandle(file));
    // A handle already closed, INVALID_HANDLE_VALUE and null are each rejected by close, write and
    // read with ERROR_INVALID_HANDLE.
    for (HANDLE bad : {file, INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // The count is seeded with 7 to show that the failed write resets it to zero.
        DWORD count = 7;
        EXPECT_FALSE(WriteFile(bad, "x", 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(count, 0u);
        char byte;
        EXPECT_FALSE(ReadFile(bad, &byte, 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // This open shares nothing, so it succeeds only if the handle closed earlier really let go of
    // the file.
    file = Open(Path("once.bmp"), GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "closing released the file for the next open";
    CloseHandle(file);
}

TEST_F(FilesTest, RunningOutOfDescriptorsIsTooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer the runtime opens descriptors of its own within the low limit, so the
    // count is not ours to set; the plain build checks this.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check each call";
#endif
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered to 64, leaving the hard limit so that the saved value can be
    // set back.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<HANDLE> open;
    HANDLE file;
    // OPEN_ALWAYS creates the file on the first pass. FILE_SHARE_READ lets the repeated read
    // handles coexist, and the cap of 100 ends the loop even if the limit is never reached.
    while (open.size() < 100 &&
           (file = Open(Path("many.bmp"), GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS)) != INVALID_HANDLE_VALUE)
        open.push_back(file);
    // The error is read right after the failed open, before the closes and the limit restore run.
    DWORD error = GetLastError();
    for (HANDLE h : open) CloseHandle(h);
    setrlimit(RLIMIT_NOFILE, &saved);
    // Stopping below 100 shows that the descriptor limit, not the cap, ended the loop.
    EXPECT_LT(open.size(), 100u);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
}

TEST_F(FilesTest, MovesNeverReplaceUnlessAskedAndDeletesAndAttributesReportWhatIsThere) {
    std::ofstream(root_ + "/from") << "new";
    std::ofstream(root_ + "/to") << "kept";
    std::filesystem::create_directory(root_ + "/folder");

    // Without MOVEFILE_REPLACE_EXISTING the move is refused with ERROR_ALREADY_EXISTS, and both
    // files keep their contents.
    EXPECT_FALSE(MoveFileExW(Path("from").c_str(), Path("to").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Contents("to"), "kept");
    EXPECT_EQ(Contents("from"), "new");
    // A destination in a folder that does not exist gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(MoveFileExW(Path("from").c_str(), Path("missing\\to").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(MoveFileExW(Path("from").c_str(), Path("moved").c_str(), 0));
    EXPECT_EQ(Contents("moved"), "new");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/from"));
    // With the flag the move replaces the target, and the source name no longer exists.
    EXPECT_TRUE(MoveFileExW(Path("moved").c_str(), Path("to").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Contents("to"), "new");

    // A plain file reports only FILE_ATTRIBUTE_NORMAL and a folder only FILE_ATTRIBUTE_DIRECTORY.
    // A missing name gives INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesW(Path("to").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(Path("folder").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(Path("nothing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(DeleteFileW(Path("to").c_str()));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/to"));
    // Deleting again fails because the file is gone. A folder is not deleted and gives
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(DeleteFileW(Path("to").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(Path("folder").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Each thread has its own last error. A new thread starts at ERROR_SUCCESS, and what it sets does
// not reach the thread that started it.
TEST(LastError, BelongsToEachThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread([] {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        SetLastError(ERROR_DISK_FULL);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }).join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
