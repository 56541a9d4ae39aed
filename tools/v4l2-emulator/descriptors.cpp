// The descriptors open on emulated nodes: which they are, and the calls made on them.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "descriptors.h"
#include "device.h"
#include "emulator.h"
#include "event_log.h"
#include "real_calls.h"
#include "requests.h"
#include "streaming.h"

namespace v4l2emu {

namespace {

// Which descriptors are emulated ones, readable without a lock: the calls that look are also made from
// inside sanitizer runtimes, where taking a lock could deadlock.
constexpr int kMarkedDescriptors = 65536;
// One flag per descriptor number below kMarkedDescriptors, set by Mark while that descriptor is in
// the state's file table and cleared when CloseIfEmulated removes it.
std::atomic<bool> gEmulatedFd[kMarkedDescriptors];
// Negative descriptors are never emulated. Descriptors at or past the array's end cannot be
// flagged, so they always count as candidates, and the caller's lookup under the lock decides.
bool Marked(int fd) { return fd >= 0 && (fd >= kMarkedDescriptors || gEmulatedFd[fd].load()); }

// Descriptors outside the array are left unflagged, because Marked already treats them as
// candidates.
void Mark(int fd, bool on) {
    if (fd >= 0 && fd < kMarkedDescriptors) gEmulatedFd[fd].store(on);
}

// Callers hold the state's lock. The open file counts one more program descriptor, and the table
// size is published to fileCount before the flag is set, so the lock-free checks never see a
// flagged descriptor while the count is still zero.
void Remember(State& s, int fd, const std::shared_ptr<OpenFile>& file) {
    ++file->descriptors;
    s.files[fd] = file;
    s.fileCount.store(static_cast<int>(s.files.size()));
    Mark(fd, true);
}

}  // namespace

// The three lock-free checks let calls on ordinary descriptors return without taking the state's
// lock. The shared_ptr returned keeps the open file alive after the lock is let go, even if
// another thread closes the descriptor.
std::shared_ptr<OpenFile> FindFile(int fd) {
    State* state = gState.load();
    if (!state || state->fileCount.load() == 0 || !Marked(fd)) return nullptr;
    State& s = *state;
    std::lock_guard lock(s.mutex);
    auto it = s.files.find(fd);
    return it == s.files.end() ? nullptr : it->second;
}

int OpenNode(int number, int flags) {
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    // A media node's open file answers for the device as its capture node's instance lives.
    Device* media = IsMediaNode(number) ? MediaDevice(s, number) : nullptr;
    // For a media node, the lookup uses the device's first node number, so the open file's
    // instance is the capture node's. If the device is unplugged, that slot is null and the open
    // fails with ENOENT.
    auto it = s.byNumber.find(media ? media->numbers.front() : number);
    if (it == s.byNumber.end()) return errno = ENOENT, -1;
    Device& d = *it->second.first;
    size_t index = it->second.second;
    std::shared_ptr<Instance> in = d.live[index];
    if (!in) return errno = ENOENT, -1;
    // Open errors set by the command file apply only to video nodes; a media node ignores them.
    if (int error = media ? 0 : d.openError[index]) {
        Log().Line("video%d open refused: %s", number, std::strerror(error));
        return errno = error, -1;
    }
    // The open file's own eventfd stays the emulator's; the program gets a duplicate of it, as it may get
    // more (dup, fcntl), all sharing its flags and its readiness.
    int own = eventfd(0, EFD_SEMAPHORE | EFD_CLOEXEC | ((flags & O_NONBLOCK) ? EFD_NONBLOCK : 0));
    if (own < 0) return -1;
    // Duplicating from 0 gives the lowest free descriptor, as open would. Close-on-exec for the
    // program's copy follows the open flags, while the emulator's own eventfd always has it.
    int fd = real::Fcntl(own, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    // errno from fcntl is saved so that closing the eventfd cannot overwrite it.
    if (fd < 0) {
        int error = errno;
        real::Close(own);
        return errno = error, -1;
    }
    auto file = std::make_shared<OpenFile>();
    // fd holds the emulator's own eventfd, not the descriptor returned to the program.
    file->fd = own, file->number = number, file->instance = in, file->media = media != nullptr;
    {
        // The instance's file list lets Unplug reach every open file. The instance lock is taken
        // inside the state's lock, which is the order used throughout.
        std::lock_guard il(in->mutex);
        in->files.push_back(file.get());
    }
    Remember(s, fd, file);
    Log().Line("%s open", NodeName(number).c_str());
    return fd;
}

// Each call removes one program descriptor. The open file is released only when its last
// descriptor goes, and the emulator's own eventfd is closed after that.
bool CloseIfEmulated(int fd) {
    State* state = gState.load();
    if (!state || state->fileCount.load() == 0 || !Marked(fd)) return false;
    State& s = *state;
    std::shared_ptr<OpenFile> file;
    bool last;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.files.find(fd);
        if (it == s.files.end()) return false;
        file = std::move(it->second);
        s.files.erase(it);
        Mark(fd, false);
        s.fileCount.store(static_cast<int>(s.files.size()));
        // The descriptor count is guarded by the state's lock, so it is decremented before the
        // lock is let go.
        last = --file->descriptors == 0;
    }
    real::Close(fd);
    if (!last) return true;
    Instance& in = *file->instance;
    {
        std::unique_lock lock(in.mutex);
        std::erase(in.files, file.get());
        // Only the owner's last close stops streaming and frees the buffers. Other open files of
        // the same instance leave the stream running. The session's remaining mappings are
        // subtracted from the process-wide count.
        if (in.owner == file.get()) {
            if (in.streaming) Log().Line("video%d STREAMOFF", in.number);
            StreamOff(in, lock);
            if (in.session) s.mappingCount.fetch_sub(static_cast<int>(in.session->mappings.size()));
            in.session.reset();
            in.owner = nullptr;
        }
    }
    Log().Line("%s close", NodeName(file->number).c_str());
    real::Close(file->fd);
    return true;
}

// Records `copy` as one more descriptor of the same open file, so the open file survives until
// every descriptor sharing it is closed.
bool DuplicateIfEmulated(int fd, int copy) {
    std::shared_ptr<OpenFile> file = FindFile(fd);
    if (!file) return false;
    State& s = *gState.load();
    std::lock_guard lock(s.mutex);
    Remember(s, copy, file);
    return true;
}

bool IsEmulatedDescriptor(int fd, int* number) {
    std::shared_ptr<OpenFile> f = FindFile(fd);
    if (f) *number = f->number;
    return f != nullptr;
}

// Returns false for descriptors it does not handle. Otherwise the call's result is 0, or -1 with
// errno set to the error Dispatch returned.
bool IoctlIfEmulated(int fd, unsigned long request, void* arg, int* result) {
    std::shared_ptr<OpenFile> f = FindFile(fd);
    if (!f) return false;
    int error = Dispatch(*f, request, arg);
    *result = error ? (errno = error, -1) : 0;
    return true;
}

// Lets the poll path skip its adjustments when no entry's descriptor is flagged.
bool AnyEmulated(const pollfd* fds, nfds_t count) {
    State* state = gState.load();
    if (!state || state->fileCount.load() == 0) return false;
    for (nfds_t i = 0; i < count; ++i)
        if (Marked(fds[i].fd)) return true;
    return false;
}

// Pending events make the eventfd readable just as done buffers do. A program asking only for
// POLLPRI would otherwise never be woken, so POLLIN is added here, and AdjustPollResults removes
// what the program did not ask for.
void PreparePoll(pollfd* fds, nfds_t count) {
    for (nfds_t i = 0; i < count; ++i)
        if ((fds[i].events & POLLPRI) && Marked(fds[i].fd)) fds[i].events |= POLLIN;
}

// `asked` holds each entry's events as the program gave them, before PreparePoll. Example: the
// program asks for POLLPRI only and one event is pending with no done buffer. The kernel reports
// POLLIN, which is cleared because pending is 0. POLLPRI is added because events is not empty, and
// the mask keeps POLLPRI.
int AdjustPollResults(pollfd* fds, nfds_t count, const short* asked) {
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        std::shared_ptr<OpenFile> f = fds[i].revents ? FindFile(fds[i].fd) : nullptr;
        if (f) {
            std::lock_guard lock(f->instance->mutex);
            short revents = fds[i].revents;
            // A gone device reports error and hangup whatever was asked.
            if (f->instance->lost) {
                revents = POLLERR | POLLHUP;
            } else {
                // The eventfd counts done buffers and pending events alike; the events are exceptional.
                revents &= static_cast<short>(~POLLOUT & ~POLLWRNORM);
                if (f->pending == 0) revents &= static_cast<short>(~POLLIN & ~POLLRDNORM);
                if (!f->events.empty()) revents |= POLLPRI;
                revents &= static_cast<short>(asked[i] | POLLERR | POLLHUP | POLLNVAL);
            }
            fds[i].revents = revents;
        }
        // The count covers every entry with results, emulated or not, which is what poll itself
        // returns.
        if (fds[i].revents) ++ready;
    }
    return ready;
}

}  // namespace v4l2emu
