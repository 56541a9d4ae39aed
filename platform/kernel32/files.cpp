// Files over POSIX descriptors. Handles are keys into one table; sharing is enforced between the opens
// of this process, which is as far as the host lets it go (other processes do not know the rule).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <windows.h>

#include "kernel32/utf.h"
#include "kernel32/win32_error.h"
#include "log.h"
#include "unique_fd.h"

namespace {

using tarnelo::UniqueFd;

// One entry per CreateFileW handle. device and inode name the file itself, so two opens of one
// file through different paths or links still meet in the sharing check.
struct OpenFile {
    // Shared with calls in progress, so that a close on another thread cannot pull the descriptor away.
    std::shared_ptr<UniqueFd> fd;
    dev_t device;
    ino_t inode;
    DWORD access;  // GENERIC_READ / GENERIC_WRITE
    DWORD share;   // FILE_SHARE_READ / FILE_SHARE_WRITE
};

// mutex guards both files and next; every handle CreateFileW gives out is a key of files.
struct FileTable {
    std::mutex mutex;
    std::map<uintptr_t, OpenFile> files;
    // Keys run 0x100, 0x104, 0x108 and so on, growing by 4 with each open, so none is 0 and a
    // closed handle's key is not handed out again.
    uintptr_t next = 0x100;
};

// Built on first use; C++ runs that construction only once even when several threads reach it
// together.
FileTable& table() {
    static FileTable t;
    return t;
}

// Whether a new open with these rights may join the opens of the same file.
bool SharingAllows(const FileTable& t, dev_t device, ino_t inode, DWORD access, DWORD share) {
    // Checks both directions against each open of the same file: what the new open asks against
    // what the old one shares, and what the old one holds against what the new one shares. An old
    // open that shares only FILE_SHARE_READ refuses a new writer at the second test. The caller
    // holds t.mutex.
    for (const auto& [key, f] : t.files) {
        if (f.device != device || f.inode != inode) continue;
        if ((access & GENERIC_READ) && !(f.share & FILE_SHARE_READ)) return false;
        if ((access & GENERIC_WRITE) && !(f.share & FILE_SHARE_WRITE)) return false;
        if ((f.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
        if ((f.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    }
    return true;
}

std::string HostPath(LPCWSTR name) {
    // Only backslashes change: L"data\log.txt" becomes "data/log.txt", relative to the process's
    // working directory, and a drive letter stays as plain text.
    std::string path = tarnelo::ToUtf8(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

HANDLE FailOpen(DWORD error, const std::string& path, const char* why) {
    TLOG_INFO("kernel32", "CreateFileW %s: %s (error %u)", path.c_str(), why, static_cast<unsigned>(error));
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Takes the file's descriptor for one call, or fails with ERROR_INVALID_HANDLE.
bool Lookup(HANDLE handle, std::shared_ptr<UniqueFd>* fd, DWORD* access) {
    FileTable& t = table();
    // The lock covers only the lookup. The copied shared_ptr keeps the descriptor's object alive
    // after CloseHandle erases the entry, so the read or write itself runs unlocked.
    std::lock_guard lock(t.mutex);
    auto it = t.files.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.files.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *fd = it->second.fd;
    *access = it->second.access;
    return true;
}

}  // namespace

// Any thread.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                          HANDLE) {
    if (!name) return FailOpen(ERROR_INVALID_PARAMETER, "(null)", "no name");
    std::string path = HostPath(name);
    if (path.empty()) return FailOpen(ERROR_PATH_NOT_FOUND, path, "empty name");
    // Other rights are dropped. An access of 0 then opens read-only below, yet ReadFile and
    // WriteFile both refuse such a handle.
    access &= GENERIC_READ | GENERIC_WRITE;
    share &= FILE_SHARE_READ | FILE_SHARE_WRITE;

    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // Truncation is left to ftruncate after the sharing check, because O_TRUNC would empty the
    // file at open, before the table could refuse it.
    bool truncate = false;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT, truncate = true; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!(access & GENERIC_WRITE)) return FailOpen(ERROR_INVALID_PARAMETER, path, "truncation without write");
            truncate = true;
            break;
        default: return FailOpen(ERROR_INVALID_PARAMETER, path, "unknown disposition");
    }

    struct stat before;
    // existed is taken before the open, since O_CREAT makes the file exist afterwards; it decides
    // ERROR_ALREADY_EXISTS below.
    bool existed = ::stat(path.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode)) return FailOpen(ERROR_ACCESS_DENIED, path, "a folder");

    // Opened outside the table's lock: opening a pipe, say, may wait.
    auto fd = std::make_shared<UniqueFd>(::open(path.c_str(), flags, 0666));
    // ENOENT is told apart by its folder: a missing file gives ERROR_FILE_NOT_FOUND and a missing
    // folder gives ERROR_PATH_NOT_FOUND.
    if (fd->get() < 0) {
        int error = errno;
        DWORD code = tarnelo::Win32ErrorFromOpen(error, path);
        return FailOpen(code, path, std::strerror(error));
    }
    struct stat st;
    // The descriptor's own status gives the identity for the sharing check. It also catches a
    // folder, which a read-only open() accepts, even one put in place after the stat above.
    if (::fstat(fd->get(), &st) != 0) return FailOpen(tarnelo::Win32ErrorFromErrno(errno), path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED, path, "a folder");

    FileTable& t = table();
    std::lock_guard lock(t.mutex);
    // Checked before truncating, so that a refused open leaves the file as it was.
    if (!SharingAllows(t, st.st_dev, st.st_ino, access, share))
        return FailOpen(ERROR_SHARING_VIOLATION, path, "open elsewhere without sharing");
    // Only regular files are truncated; a pipe or device opened with CREATE_ALWAYS stays as it is.
    if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd->get(), 0) != 0)
        return FailOpen(tarnelo::Win32ErrorFromErrno(errno), path, std::strerror(errno));

    uintptr_t key = t.next;
    t.next += 4;
    t.files.emplace(key, OpenFile{std::move(fd), st.st_dev, st.st_ino, access, share});
    // On a file that was already there, OPEN_ALWAYS and CREATE_ALWAYS report ERROR_ALREADY_EXISTS;
    // every other success clears the last error. A file that someone else creates between the stat
    // and the open reports success.
    bool reopened = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(key);
}

// Any thread. Writes everything or fails; *written counts what reached the file.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED) {
    if (written) *written = 0;
    std::shared_ptr<UniqueFd> held;
    DWORD access;
    if (!Lookup(file, &held, &access)) return FALSE;
    // held keeps the descriptor's object alive for this call, even if another thread closes the
    // handle meanwhile.
    int fd = held->get();
    if (!(access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (size && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    // write() may take fewer bytes than asked, so the call loops; EINTR is retried, and a write of
    // 0 bytes counts as a full disk.
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            DWORD error = n < 0 ? tarnelo::Win32ErrorFromErrno(errno) : ERROR_DISK_FULL;
            TLOG_INFO("kernel32", "WriteFile: %s", n < 0 ? std::strerror(errno) : "nothing written");
            if (written) *written = done;
            SetLastError(error);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

// Any thread. At the end of the file it succeeds with 0 bytes read.
BOOL WINAPI ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED) {
    if (read) *read = 0;
    std::shared_ptr<UniqueFd> held;
    DWORD access;
    if (!Lookup(file, &held, &access)) return FALSE;
    int fd = held->get();
    if (!(access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (size && !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* bytes = static_cast<char*>(data);
    DWORD done = 0;
    // Loops until size bytes or the end: on a pipe the call waits until size bytes arrive or the
    // writer closes, not just for the first bytes.
    while (done < size) {
        ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (read) *read = done;
            SetLastError(tarnelo::Win32ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

// Any thread.
BOOL WINAPI CloseHandle(HANDLE handle) {
    // The entry is moved out under the lock and dropped at return, after the lock is released. A
    // call that still holds the shared descriptor keeps it until that call ends.
    OpenFile closing;
    {
        FileTable& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.files.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.files.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        closing = std::move(it->second);
        t.files.erase(it);
    }
    return TRUE;
}

// Any thread.
BOOL WINAPI DeleteFileW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path = HostPath(name);
    struct stat st;
    // lstat looks at the name itself, so a symbolic link to a folder is removed as a link while a
    // real folder is refused.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Open handles to the file are not checked: their descriptors keep working on the file after
    // its name is gone.
    if (::unlink(path.c_str()) != 0) {
        int error = errno;
        SetLastError(tarnelo::Win32ErrorFromOpen(error, path));
        return FALSE;
    }
    return TRUE;
}

// Any thread. The no-replace move is atomic where the file system allows it (renameat2, else a hard link);
// on one that has neither, the check before the rename leaves a short window open.
BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string source = HostPath(from);
    std::string target = HostPath(to);
    // EEXIST becomes ERROR_ALREADY_EXISTS here rather than Win32ErrorFromErrno's
    // ERROR_FILE_EXISTS. ENOENT is judged by the target's folder, even when the source is what is
    // missing.
    auto fail = [&](int error) {
        DWORD code = error == EEXIST   ? ERROR_ALREADY_EXISTS
                     : error == ENOENT ? tarnelo::Win32ErrorFromOpen(error, target)
                                       : tarnelo::Win32ErrorFromErrno(error);
        TLOG_INFO("kernel32", "MoveFileExW %s to %s: %s", source.c_str(), target.c_str(), std::strerror(error));
        SetLastError(code);
        return FALSE;
    };
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        if (::rename(source.c_str(), target.c_str()) != 0) return fail(errno);
        return TRUE;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    int error = errno;
    // Only errors that mean the flag is unsupported fall through; EEXIST, ENOENT and the rest are
    // final.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return fail(error);
    if (::link(source.c_str(), target.c_str()) == 0) {
        ::unlink(source.c_str());
        return TRUE;
    }
    error = errno;
    // A folder cannot be hard-linked and gives EPERM, so folders reach the check-then-rename
    // below.
    if (error != EPERM && error != EOPNOTSUPP) return fail(error);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) return fail(EEXIST);
    if (::rename(source.c_str(), target.c_str()) != 0) return fail(errno);
    return TRUE;
}

namespace {
// Seconds from 1601 to 1970.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;

// Counts 100-nanosecond ticks from 1601. The Unix epoch gives 11644473600 * 10000000 =
// 0x019DB1DED53E8000, so low is 0xD53E8000 and high is 0x019DB1DE; nanoseconds below 100 are
// dropped.
FILETIME FileTimeOf(const struct timespec& t) {
    uint64_t ticks =
        (static_cast<uint64_t>(t.tv_sec) + kFileTimeEpochOffset) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The status of what the name stands for (followLink) or of the name itself; false, with the last error set,
// when nothing is there.
bool StatName(LPCWSTR name, bool followLink, struct stat* st) {
    std::string path = HostPath(name);
    // An empty path fails as ENOENT without a system call, and Win32ErrorFromOpen turns that into
    // ERROR_FILE_NOT_FOUND because the path has no slash.
    if (path.empty() || (followLink ? ::stat(path.c_str(), st) : ::lstat(path.c_str(), st)) != 0) {
        int error = path.empty() ? ENOENT : errno;
        SetLastError(tarnelo::Win32ErrorFromOpen(error, path));
        return false;
    }
    return true;
}
}  // namespace

// Any thread.
DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (!StatName(name, true, &st)) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Any thread.
BOOL WINAPI GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
    if (!name || !info || level != GetFileExInfoStandard) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    // Unlike GetFileAttributesW this does not follow links, so a symbolic link reports its own
    // times and size.
    if (!StatName(name, false, &st)) return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    // The creation time is filled from st_ctim, the time of the file's last status change.
    data->ftCreationTime = FileTimeOf(st.st_ctim);
    data->ftLastAccessTime = FileTimeOf(st.st_atim);
    data->ftLastWriteTime = FileTimeOf(st.st_mtim);
    // A 5 GiB file (0x140000000 bytes) gives nFileSizeHigh 1 and nFileSizeLow 0x40000000.
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    return TRUE;
}

// Any thread.
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    if (!time) return;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    *time = FileTimeOf(now);
}
