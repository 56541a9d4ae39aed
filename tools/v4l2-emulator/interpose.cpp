// The C library calls through which programs find and drive video devices, answered for the emulated
// /dev/videoN nodes and passed on to the system for everything else.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "emulator.h"
#include "real_calls.h"

// Default visibility lets these definitions take the place of the C library's for a program this
// library is loaded ahead of.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// RTLD_NEXT returns the next definition of the name after this object in lookup order, which is
// the one being wrapped. The result is null when there is none.
template <class F>
F Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    return reinterpret_cast<F>(f);
}

// Defines real_<name>(), which looks the function up on first use and caches it. Wrappers call it
// as real_x()(arguments).
#define REAL(name, type)                         \
    static type real_##name() {                  \
        static const type f = Next<type>(#name); \
        return f;                                \
    }

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapFn = int (*)(void*, size_t);
using PollFn = int (*)(pollfd*, nfds_t, int);
using PpollFn = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using SelectFn = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
using PselectFn = int (*)(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*);
using OpendirFn = DIR* (*)(const char*);
using ReaddirFn = dirent* (*)(DIR*);
using Readdir64Fn = dirent64* (*)(DIR*);
using ClosedirFn = int (*)(DIR*);
using StatFn = int (*)(const char*, struct stat*);
using Stat64Fn = int (*)(const char*, struct stat64*);
using FstatFn = int (*)(int, struct stat*);
using Fstat64Fn = int (*)(int, struct stat64*);
using AccessFn = int (*)(const char*, int);
using DupFn = int (*)(int);
using Dup2Fn = int (*)(int, int);
using Dup3Fn = int (*)(int, int, int);
using FcntlFn = int (*)(int, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
using FstatatFn = int (*)(int, const char*, struct stat*, int);
using Fstatat64Fn = int (*)(int, const char*, struct stat64*, int);
using StatxFn = int (*)(int, const char*, int, unsigned, struct statx*);
using XstatFn = int (*)(int, const char*, struct stat*);
using Xstat64Fn = int (*)(int, const char*, struct stat64*);
using FxstatFn = int (*)(int, int, struct stat*);
using Fxstat64Fn = int (*)(int, int, struct stat64*);
using FxstatatFn = int (*)(int, int, const char*, struct stat*, int);
using Fxstatat64Fn = int (*)(int, int, const char*, struct stat64*, int);

REAL(open, OpenFn)
REAL(open64, OpenFn)
REAL(openat, OpenatFn)
REAL(openat64, OpenatFn)
REAL(close, CloseFn)
REAL(ioctl, IoctlFn)
REAL(mmap, MmapFn)
REAL(mmap64, MmapFn)
REAL(munmap, MunmapFn)
REAL(poll, PollFn)
REAL(ppoll, PpollFn)
REAL(select, SelectFn)
REAL(pselect, PselectFn)
REAL(opendir, OpendirFn)
REAL(readdir, ReaddirFn)
REAL(readdir64, Readdir64Fn)
REAL(closedir, ClosedirFn)
REAL(stat, StatFn)
REAL(stat64, Stat64Fn)
REAL(lstat, StatFn)
REAL(lstat64, Stat64Fn)
REAL(fstat, FstatFn)
REAL(fstat64, Fstat64Fn)
REAL(access, AccessFn)
REAL(dup, DupFn)
REAL(dup2, Dup2Fn)
REAL(dup3, Dup3Fn)
REAL(fcntl, FcntlFn)
REAL(fcntl64, FcntlFn)
REAL(fopen, FopenFn)
REAL(fopen64, FopenFn)
REAL(fstatat, FstatatFn)
REAL(fstatat64, Fstatat64Fn)
REAL(statx, StatxFn)
REAL(__xstat, XstatFn)
REAL(__xstat64, Xstat64Fn)
REAL(__lxstat, XstatFn)
REAL(__lxstat64, Xstat64Fn)
REAL(__fxstat, FxstatFn)
REAL(__fxstat64, Fxstat64Fn)
REAL(__fxstatat, FxstatatFn)
REAL(__fxstatat64, Fxstatat64Fn)

bool HasMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// A path under /dev naming an emulated node; the check on the prefix comes first so that the emulator
// is only set up by a program that looks for video devices.
bool Emulated(const char* path, int* number) { return v4l2emu::IsEmulatedPath(path, number); }
// For openat-style calls, an absolute path ignores dirfd and a relative one counts only when
// relative to the current directory. Any other relative path and a null path go to the system.
bool Emulated(int dirfd, const char* path, int* number) {
    return path && (path[0] == '/' || dirfd == AT_FDCWD) && v4l2emu::IsEmulatedPath(path, number);
}

// A directory listing of /dev: the real entries (a real videoN that an emulated node stands in for is
// hidden), then the emulated nodes present when it was opened.
struct Listing {
    // Node numbers captured when the directory was opened; nodes added later do not appear in this
    // listing.
    std::vector<int> nodes;
    // Index of the next node in nodes to return.
    size_t next = 0;
    // Storage for the returned entry; each readdir on the same stream overwrites it. The 64-bit
    // form has its own slot.
    dirent entry{};
    dirent64 entry64{};
};
// Guards Listings(); readdir and closedir can run on any thread.
std::mutex gListingsMutex;
// Allocated and never destroyed, so directory calls made while the program exits still find the
// map.
std::map<DIR*, Listing>& Listings() {
    static auto* listings = new std::map<DIR*, Listing>;
    return *listings;
}

// Only these two exact spellings of /dev get emulated entries added to their listing.
bool IsDevDirectory(const char* name) {
    return name && (std::strcmp(name, "/dev") == 0 || std::strcmp(name, "/dev/") == 0);
}

bool Registered(DIR* dir) {
    std::lock_guard lock(gListingsMutex);
    return Listings().count(dir) != 0;
}

// The next emulated entry, once the real ones are done.
template <class Entry>
Entry* NextEntry(DIR* dir, Entry Listing::*slot) {
    // Returns null once every captured node has been returned, which ends the listing just as the
    // real end of the directory does.
    std::lock_guard lock(gListingsMutex);
    auto it = Listings().find(dir);
    if (it == Listings().end()) return nullptr;
    Listing& l = it->second;
    if (l.next >= l.nodes.size()) return nullptr;
    int number = l.nodes[l.next++];
    Entry& e = l.*slot;
    e = Entry{};
    std::snprintf(e.d_name, sizeof e.d_name, "%s", v4l2emu::NodeName(number).c_str());
    e.d_type = DT_CHR;
    // Same inode number that FillStat reports, so a listing and a stat of the node agree.
    e.d_ino = 0x7E000000 + static_cast<unsigned>(number);
    e.d_reclen = sizeof e;
    return &e;
}

// A real videoN or mediaN entry is hidden when the emulator claims that path, e.g. "video0" is
// checked as "/dev/video0".
bool Hidden(const char* name) {
    if (std::strncmp(name, "video", 5) != 0 && std::strncmp(name, "media", 5) != 0) return false;
    int number;
    std::string path = std::string("/dev/") + name;
    return v4l2emu::IsEmulatedPath(path.c_str(), &number);
}

// Every field is zeroed first, then filled as a character device with mode 0660. Media nodes use
// kMediaMajor with minor number − kMediaNode; video nodes use kVideoMajor with the number itself
// as minor.
template <class Stat>
void FillStat(int number, Stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = v4l2emu::IsMediaNode(number)
                      ? makedev(v4l2emu::kMediaMajor, static_cast<unsigned>(number - v4l2emu::kMediaNode))
                      : makedev(v4l2emu::kVideoMajor, static_cast<unsigned>(number));
    st->st_ino = 0x7E000000 + static_cast<unsigned>(number);
    st->st_nlink = 1;
    st->st_blksize = 4096;
    st->st_gid = 44;  // video
}

// An emulated path whose node is not present fails with ENOENT, as a missing file would.
template <class Stat, class Fn>
int StatPath(const char* path, Stat* st, Fn real) {
    int number;
    if (!Emulated(path, &number)) return real(path, st);
    if (!v4l2emu::NodeIsPresent(number)) return errno = ENOENT, -1;
    FillStat(number, st);
    return 0;
}

// No presence check here: the open descriptor is enough to report the node.
template <class Stat, class Fn>
int StatDescriptor(int fd, Stat* st, Fn real) {
    int number;
    if (!v4l2emu::IsEmulatedDescriptor(fd, &number)) return real(fd, st);
    FillStat(number, st);
    return 0;
}

// Paths checked apart from the calls whose declarations say they are never null (programs pass null anyway).
bool EmptyPath(const char* path) { return path && !*path; }
bool SomePath(const char* path) { return path && *path; }

// fstatat's forms: a path, or with AT_EMPTY_PATH and "" the descriptor itself.
template <class Stat, class Fn>
int StatAt(int dirfd, const char* path, Stat* st, int flags, Fn real) {
    // With AT_EMPTY_PATH and "", dirfd itself is the file, so an emulated descriptor is reported
    // directly. Otherwise the path is resolved as in StatPath.
    int number;
    if (EmptyPath(path) && (flags & AT_EMPTY_PATH) && v4l2emu::IsEmulatedDescriptor(dirfd, &number))
        return FillStat(number, st), 0;
    if (!Emulated(dirfd, path, &number)) return real(dirfd, path, st, flags);
    if (!v4l2emu::NodeIsPresent(number)) return errno = ENOENT, -1;
    FillStat(number, st);
    return 0;
}

// stx_mask lists only the fields filled in here; the values match FillStat.
void FillStatx(int number, struct statx* st) {
    std::memset(st, 0, sizeof *st);
    st->stx_mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_GID | STATX_INO;
    st->stx_mode = S_IFCHR | 0660;
    const bool media = v4l2emu::IsMediaNode(number);
    st->stx_rdev_major = media ? v4l2emu::kMediaMajor : v4l2emu::kVideoMajor;
    st->stx_rdev_minor = static_cast<unsigned>(media ? number - v4l2emu::kMediaNode : number);
    st->stx_ino = 0x7E000000 + static_cast<unsigned>(number);
    st->stx_nlink = 1;
    st->stx_blksize = 4096;
    st->stx_gid = 44;
}

// A sysfs file of an emulated node as a descriptor of its text; -2 when the path is no such file.
int OpenSysfs(int dirfd, const char* path) {
    // Returns -2 for "not ours, pass it on", and -1 with errno set for a known but absent file.
    // Only absolute paths beginning /sys/ are considered.
    if (!path || (path[0] != '/' && dirfd != AT_FDCWD) || std::strncmp(path, "/sys/", 5) != 0) return -2;
    std::string text;
    switch (v4l2emu::SysfsFile(path, &text)) {
        case v4l2emu::SysfsAnswer::NotOurs: return -2;
        case v4l2emu::SysfsAnswer::Missing: return errno = ENOENT, -1;
        case v4l2emu::SysfsAnswer::File: return v4l2emu::OpenText(text);
    }
    return -2;
}

// Only pure read modes are allowed on the emulated text. "w" or "r+" closes the descriptor and
// fails with EACCES. If fdopen fails, the descriptor is closed too, so nothing leaks.
FILE* OpenStream(const char* path, const char* mode, FopenFn real) {
    int fd = OpenSysfs(AT_FDCWD, path);
    if (fd == -2) return real(path, mode);
    if (fd < 0) return nullptr;
    if (mode[0] != 'r' || std::strchr(mode, '+')) {
        real_close()(fd);
        return errno = EACCES, nullptr;
    }
    FILE* file = fdopen(fd, "r");
    if (!file) real_close()(fd);
    return file;
}

// A poll that takes emulated descriptors: their waits for events become waits for their eventfd, and a
// wake-up with nothing for the program (the eventfd counts buffers and events alike) waits again.
template <class Wait>
int PollEmulated(pollfd* fds, nfds_t count, const timespec* timeout, Wait wait) {
    // The caller's requested events are saved because PreparePoll rewrites them, and they are
    // restored before returning.
    std::vector<short> asked(count);
    for (nfds_t i = 0; i < count; ++i) asked[i] = fds[i].events;
    v4l2emu::PreparePoll(fds, count);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int r;
    // The remaining time is recomputed on each pass from the start time and clamped at zero. A 1 s
    // timeout that wakes with nothing after 0.3 s waits again for 0.7 s.
    for (;;) {
        timespec left{}, now;
        if (timeout) {
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t ns = (timeout->tv_sec - (now.tv_sec - start.tv_sec)) * 1'000'000'000LL + timeout->tv_nsec -
                         (now.tv_nsec - start.tv_nsec);
            ns = std::max<int64_t>(ns, 0);
            left = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        }
        r = wait(fds, count, timeout ? &left : nullptr);
        // A timeout or an error from the system is returned as it is.
        if (r <= 0) break;
        r = v4l2emu::AdjustPollResults(fds, count, asked.data());
        // A wake-up that AdjustPollResults reduces to nothing loops again, unless no time is left;
        // in that case 0 is returned.
        if (r > 0 || (timeout && left.tv_sec == 0 && left.tv_nsec == 0)) break;
    }
    for (nfds_t i = 0; i < count; ++i) fds[i].events = asked[i];
    return r;
}

// select and pselect over emulated descriptors, answered through the poll above.
template <class Wait>
int SelectEmulated(int count, fd_set* readable, fd_set* writable, fd_set* exceptional, const timespec* timeout,
                   const sigset_t* mask, Wait real) {
    // One pollfd per descriptor below both count and FD_SETSIZE with any bit set. If none is
    // emulated, the system's call runs with the untouched sets.
    std::vector<pollfd> fds;
    bool emulated = false;
    for (int fd = 0; fd < count && fd < FD_SETSIZE; ++fd) {
        short events = static_cast<short>((readable && FD_ISSET(fd, readable) ? POLLIN : 0) |
                                          (writable && FD_ISSET(fd, writable) ? POLLOUT : 0) |
                                          (exceptional && FD_ISSET(fd, exceptional) ? POLLPRI : 0));
        if (!events) continue;
        fds.push_back({fd, events, 0});
        int number;
        emulated = emulated || v4l2emu::IsEmulatedDescriptor(fd, &number);
    }
    if (!emulated) return real(count, readable, writable, exceptional);
    int r = PollEmulated(fds.data(), fds.size(), timeout,
                         [mask](pollfd* f, nfds_t n, const timespec* t) { return real_ppoll()(f, n, t, mask); });
    if (r < 0) return r;
    int ready = 0;
    // Each set is counted separately, as select counts. HUP and ERR mark a descriptor readable,
    // ERR also writable, and a bit that is not ready is cleared. If fd 5 is in readable and
    // writable with revents POLLIN, ready is 1 and fd 5 is cleared from writable.
    for (const pollfd& p : fds) {
        const short in = POLLIN | POLLHUP | POLLERR, out = POLLOUT | POLLERR, pri = POLLPRI;
        auto report = [&](fd_set* set, short bits) {
            if (!set || !FD_ISSET(p.fd, set)) return;
            if (p.revents & bits)
                ++ready;
            else
                FD_CLR(p.fd, set);
        };
        report(readable, in);
        report(writable, out);
        report(exceptional, pri);
    }
    return ready;
}

// After the system made `copy` a duplicate of fd (or failed to).
int Duplicated(int fd, int copy) {
    if (copy >= 0 && copy != fd) v4l2emu::DuplicateIfEmulated(fd, copy);
    return copy;
}

// The order is emulated node, then a sysfs file of one, then the system. The mode is passed only
// when the flags call for one, as with variadic open.
int OpenPath(const char* path, int flags, mode_t mode, OpenFn real) {
    int number;
    if (Emulated(path, &number)) return v4l2emu::OpenNode(number, flags);
    if (int fd = OpenSysfs(AT_FDCWD, path); fd != -2) return fd;
    return HasMode(flags) ? real(path, flags, mode) : real(path, flags);
}

int OpenAt(int dirfd, const char* path, int flags, mode_t mode, OpenatFn real) {
    int number;
    if (Emulated(dirfd, path, &number)) return v4l2emu::OpenNode(number, flags);
    if (int fd = OpenSysfs(dirfd, path); fd != -2) return fd;
    return HasMode(flags) ? real(dirfd, path, flags, mode) : real(dirfd, path, flags);
}

// A mode_t passed through varargs is promoted to int, so it is read as int.
mode_t ModeArgument(int flags, va_list args) { return HasMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0; }

}  // namespace

namespace v4l2emu::real {

// Direct entries to the system's calls, for the emulator's own use without passing back through
// the wrappers below.
int Open(const char* path, int flags, mode_t mode) { return real_open()(path, flags, mode); }
int Close(int fd) { return real_close()(fd); }
int Fcntl(int fd, int command, int argument) { return real_fcntl()(fd, command, argument); }
int Fstat(int fd, struct stat* st) { return real_fstat()(fd, st); }
void* Mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    return real_mmap()(address, length, prot, flags, fd, offset);
}
int Munmap(void* address, size_t length) { return real_munmap()(address, length); }

}  // namespace v4l2emu::real

EXPORT int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return OpenPath(path, flags, mode, real_open());
}

EXPORT int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return OpenPath(path, flags, mode, real_open64());
}

// The fortified forms carry no mode, so 0 is passed on.
EXPORT int __open_2(const char* path, int flags) { return OpenPath(path, flags, 0, real_open()); }
EXPORT int __open64_2(const char* path, int flags) { return OpenPath(path, flags, 0, real_open64()); }

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return OpenAt(dirfd, path, flags, mode, real_openat());
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeArgument(flags, args);
    va_end(args);
    return OpenAt(dirfd, path, flags, mode, real_openat64());
}

EXPORT int __openat_2(int dirfd, const char* path, int flags) { return OpenAt(dirfd, path, flags, 0, real_openat()); }
EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
    return OpenAt(dirfd, path, flags, 0, real_openat64());
}

EXPORT int close(int fd) {
    // An emulated descriptor is handled entirely by the emulator and not passed to the system.
    if (v4l2emu::CloseIfEmulated(fd)) return 0;
    return real_close()(fd);
}

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    // The third argument is read as a pointer for every request and passed on unchanged when the
    // descriptor is not emulated.
    void* arg = va_arg(args, void*);
    va_end(args);
    int result;
    if (v4l2emu::IoctlIfEmulated(fd, request, arg, &result)) return result;
    return real_ioctl()(fd, request, arg);
}

EXPORT void* mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    void* result;
    // Anonymous maps and negative descriptors cannot be emulated buffers, so the lookup is
    // skipped.
    if (fd >= 0 && !(flags & MAP_ANONYMOUS) && v4l2emu::MmapIfEmulated(fd, length, prot, flags, offset, &result))
        return result;
    return real_mmap()(address, length, prot, flags, fd, offset);
}

EXPORT void* mmap64(void* address, size_t length, int prot, int flags, int fd, off_t offset) {
    void* result;
    if (fd >= 0 && !(flags & MAP_ANONYMOUS) && v4l2emu::MmapIfEmulated(fd, length, prot, flags, offset, &result))
        return result;
    return real_mmap64()(address, length, prot, flags, fd, offset);
}

EXPORT int munmap(void* address, size_t length) {
    // The emulator's record of the mapping is dropped only after the system unmaps it
    // successfully.
    int r = real_munmap()(address, length);
    if (r == 0) v4l2emu::ForgetMapping(address, length);
    return r;
}

// glibc declares poll's array write-only; it is read too (the descriptors and the events asked for).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
EXPORT int poll(pollfd* fds, nfds_t count, int timeout) {
    if (!v4l2emu::AnyEmulated(fds, count)) return real_poll()(fds, count, timeout);
    // Milliseconds become a timespec, e.g. 1500 gives {1, 500000000}; a negative timeout means
    // wait without limit.
    timespec limit{timeout / 1000, (timeout % 1000) * 1'000'000L};
    return PollEmulated(fds, count, timeout < 0 ? nullptr : &limit,
                        [](pollfd* f, nfds_t n, const timespec* t) { return real_ppoll()(f, n, t, nullptr); });
}

// The size argument is dropped and the call goes through poll above.
EXPORT int __poll_chk(pollfd* fds, nfds_t count, int timeout, size_t) { return poll(fds, count, timeout); }

EXPORT int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    if (!v4l2emu::AnyEmulated(fds, count)) return real_ppoll()(fds, count, timeout, mask);
    return PollEmulated(fds, count, timeout,
                        [mask](pollfd* f, nfds_t n, const timespec* t) { return real_ppoll()(f, n, t, mask); });
}

EXPORT int __ppoll_chk(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask, size_t) {
    return ppoll(fds, count, timeout, mask);
}
#pragma GCC diagnostic pop

EXPORT int select(int count, fd_set* readable, fd_set* writable, fd_set* exceptional, timeval* timeout) {
    timespec limit{};
    // The timeval becomes a timespec for PollEmulated. The system's select still gets the original
    // timeval.
    if (timeout) limit = {timeout->tv_sec, timeout->tv_usec * 1000};
    return SelectEmulated(
        count, readable, writable, exceptional, timeout ? &limit : nullptr, nullptr,
        [timeout](int n, fd_set* r, fd_set* w, fd_set* e) { return real_select()(n, r, w, e, timeout); });
}

EXPORT int pselect(int count, fd_set* readable, fd_set* writable, fd_set* exceptional, const timespec* timeout,
                   const sigset_t* mask) {
    return SelectEmulated(
        count, readable, writable, exceptional, timeout, mask,
        [timeout, mask](int n, fd_set* r, fd_set* w, fd_set* e) { return real_pselect()(n, r, w, e, timeout, mask); });
}

EXPORT DIR* opendir(const char* name) {
    std::string stand;
    // A sysfs directory of an emulated node is opened as the real directory SysfsDirectory names
    // in its place.
    if (SomePath(name) && std::strncmp(name, "/sys/", 5) == 0 && v4l2emu::SysfsDirectory(name, &stand))
        return real_opendir()(stand.c_str());
    DIR* dir = real_opendir()(name);
    // Only an opened /dev is registered, with a snapshot of the nodes present at that moment.
    if (dir && IsDevDirectory(name)) {
        std::vector<int> nodes = v4l2emu::PresentNodes();
        std::lock_guard lock(gListingsMutex);
        Listings()[dir].nodes = std::move(nodes);
    }
    return dir;
}

EXPORT dirent* readdir(DIR* dir) {
    if (!Registered(dir)) return real_readdir()(dir);
    // Real entries come first, skipping any hidden one; once the real listing ends, the emulated
    // nodes follow.
    for (;;) {
        dirent* real = real_readdir()(dir);
        if (real && Hidden(real->d_name)) continue;
        return real ? real : NextEntry(dir, &Listing::entry);
    }
}

EXPORT dirent64* readdir64(DIR* dir) {
    if (!Registered(dir)) return real_readdir64()(dir);
    for (;;) {
        dirent64* real = real_readdir64()(dir);
        if (real && Hidden(real->d_name)) continue;
        return real ? real : NextEntry(dir, &Listing::entry64);
    }
}

EXPORT int closedir(DIR* dir) {
    {
        std::lock_guard lock(gListingsMutex);
        // The entry is dropped before the real close, so a stream later opened at the same address
        // does not inherit it.
        Listings().erase(dir);
    }
    return real_closedir()(dir);
}

EXPORT int stat(const char* path, struct stat* st) { return StatPath(path, st, real_stat()); }
EXPORT int stat64(const char* path, struct stat64* st) { return StatPath(path, st, real_stat64()); }
EXPORT int lstat(const char* path, struct stat* st) { return StatPath(path, st, real_lstat()); }
EXPORT int lstat64(const char* path, struct stat64* st) { return StatPath(path, st, real_lstat64()); }
EXPORT int fstat(int fd, struct stat* st) { return StatDescriptor(fd, st, real_fstat()); }
EXPORT int fstat64(int fd, struct stat64* st) { return StatDescriptor(fd, st, real_fstat64()); }

EXPORT int access(const char* path, int mode) {
    int number;
    if (!Emulated(path, &number)) return real_access()(path, mode);
    // A present node passes for every access mode.
    return v4l2emu::NodeIsPresent(number) ? 0 : (errno = ENOENT, -1);
}

EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    return StatAt(dirfd, path, st, flags, real_fstatat());
}
EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    return StatAt(dirfd, path, st, flags, real_fstatat64());
}

EXPORT int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
    int number;
    // The AT_EMPTY_PATH form reports the emulated descriptor itself, as in StatAt.
    if (EmptyPath(path) && (flags & AT_EMPTY_PATH) && v4l2emu::IsEmulatedDescriptor(dirfd, &number))
        return FillStatx(number, st), 0;
    if (!Emulated(dirfd, path, &number)) return real_statx()(dirfd, path, flags, mask, st);
    if (!v4l2emu::NodeIsPresent(number)) return errno = ENOENT, -1;
    FillStatx(number, st);
    return 0;
}

// The versioned forms older programs were linked against.
EXPORT int __xstat(int version, const char* path, struct stat* st) {
    // The version is captured and passed on unchanged, so only path and buffer go through
    // StatPath.
    return StatPath(path, st, [version](const char* p, struct stat* s) { return real___xstat()(version, p, s); });
}
EXPORT int __xstat64(int version, const char* path, struct stat64* st) {
    return StatPath(path, st, [version](const char* p, struct stat64* s) { return real___xstat64()(version, p, s); });
}
EXPORT int __lxstat(int version, const char* path, struct stat* st) {
    return StatPath(path, st, [version](const char* p, struct stat* s) { return real___lxstat()(version, p, s); });
}
EXPORT int __lxstat64(int version, const char* path, struct stat64* st) {
    return StatPath(path, st, [version](const char* p, struct stat64* s) { return real___lxstat64()(version, p, s); });
}
EXPORT int __fxstat(int version, int fd, struct stat* st) {
    return StatDescriptor(fd, st, [version](int f, struct stat* s) { return real___fxstat()(version, f, s); });
}
EXPORT int __fxstat64(int version, int fd, struct stat64* st) {
    return StatDescriptor(fd, st, [version](int f, struct stat64* s) { return real___fxstat64()(version, f, s); });
}
EXPORT int __fxstatat(int version, int dirfd, const char* path, struct stat* st, int flags) {
    return StatAt(dirfd, path, st, flags, [version](int d, const char* p, struct stat* s, int f) {
        return real___fxstatat()(version, d, p, s, f);
    });
}
EXPORT int __fxstatat64(int version, int dirfd, const char* path, struct stat64* st, int flags) {
    return StatAt(dirfd, path, st, flags, [version](int d, const char* p, struct stat64* s, int f) {
        return real___fxstatat64()(version, d, p, s, f);
    });
}

EXPORT FILE* fopen(const char* path, const char* mode) { return OpenStream(path, mode, real_fopen()); }
EXPORT FILE* fopen64(const char* path, const char* mode) { return OpenStream(path, mode, real_fopen64()); }

// The copy the system makes is registered when fd is emulated.
EXPORT int dup(int fd) { return Duplicated(fd, real_dup()(fd)); }

// A descriptor that dup2 or dup3 replaces is closed first, as the system would close it.
EXPORT int dup2(int fd, int target) {
    // When fd equals target, nothing is closed and the system returns target unchanged.
    if (fd != target) v4l2emu::CloseIfEmulated(target);
    return Duplicated(fd, real_dup2()(fd, target));
}
EXPORT int dup3(int fd, int target, int flags) {
    if (fd != target) v4l2emu::CloseIfEmulated(target);
    return Duplicated(fd, real_dup3()(fd, target, flags));
}

template <class Fn>
int Fcntl(int fd, int command, va_list args, Fn real) {
    // The third argument is read as a pointer for every command and passed on. Only F_DUPFD and
    // F_DUPFD_CLOEXEC results are registered as copies.
    void* argument = va_arg(args, void*);
    int r = real(fd, command, argument);
    if (command == F_DUPFD || command == F_DUPFD_CLOEXEC) Duplicated(fd, r);
    return r;
}

EXPORT int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    int r = Fcntl(fd, command, args, real_fcntl());
    va_end(args);
    return r;
}
EXPORT int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    int r = Fcntl(fd, command, args, real_fcntl64());
    va_end(args);
    return r;
}
