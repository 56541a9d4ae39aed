/*
 * Turns lines appended to the command file named by V4L2_EMULATOR_CONTROL into changes of emulated
 * device state: unplugging or replugging a camera, making its opens fail, or queuing one-shot
 * frame faults. StartCommandWatcher first reads the lines already in the file with `replaying`
 * set, so only the lasting commands (unplug, replug, open-error) take effect. It then leaves a
 * detached thread that waits on inotify and passes newly appended bytes through ReadCommands. The
 * read offset and the unfinished line are shared by that first read and the thread, and each
 * command runs while holding the state mutex.
 */
#include "commands.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "device.h"
#include "event_log.h"
#include "real_calls.h"
#include "streaming.h"

namespace v4l2emu {

namespace {

// Unknown names give 0, which open-error stores as no error at all.
int ErrnoNamed(const std::string& name) {
    if (name == "EBUSY") return EBUSY;
    if (name == "EACCES") return EACCES;
    if (name == "ENODEV") return ENODEV;
    if (name == "EIO") return EIO;
    if (name == "ENOENT") return ENOENT;
    return 0;
}

void Unplug(State& s, Device& d) {
    for (size_t i = 0; i < d.live.size(); ++i) {
        // Moving the instance out leaves a null slot; Replug rebuilds exactly those slots, and the
        // instance itself lives on while open files still hold it.
        std::shared_ptr<Instance> in = std::move(d.live[i]);
        // A slot already empty is skipped, so a second unplug changes nothing.
        if (!in) continue;
        std::lock_guard lock(in->mutex);
        in->lost = true;
        in->cv.notify_all();
        for (OpenFile* f : in->files) Notify(f->fd, kGoneCount);
    }
}

// Back at the same port, or at another one (the same camera put in another socket: its serial stays).
void Replug(Device& d, const std::string& port) {
    // The port changes only when one is given and every slot is empty; a replug while any node is
    // still present keeps the old bus info.
    if (!port.empty() && std::none_of(d.live.begin(), d.live.end(), [](const auto& in) { return in != nullptr; }))
        d.busInfo = port;
    // Only empty slots get a fresh Instance, so a replug of a device still plugged in adds
    // nothing.
    for (size_t i = 0; i < d.live.size(); ++i)
        if (!d.live[i]) d.live[i] = std::make_shared<Instance>(d, i, d.numbers[i]);
}

// One command line: "unplug video0", "stall video0 3", ...; `replaying` skips the one-shot faults of
// lines written before this process began.
void RunCommand(State& s, const std::string& line, bool replaying) {
    std::istringstream words(line);
    std::string command, node, arg;
    words >> command >> node >> arg;
    if (command.empty() || command[0] == '#') return;
    // Both "video0" and "/dev/video0" name the same node.
    if (node.rfind("/dev/", 0) == 0) node = node.substr(5);
    int number = -1;
    // std::atoi reads the digits after "video"; anything not starting with "video" keeps -1 and is
    // refused below.
    if (node.rfind("video", 0) == 0) number = std::atoi(node.c_str() + 5);
    std::lock_guard lock(s.mutex);
    auto it = s.byNumber.find(number);
    if (node.rfind("video", 0) != 0 || it == s.byNumber.end()) {
        if (!replaying) Log().Line("command \"%s\": no such device", line.c_str());
        return;
    }
    // byNumber maps a node number to its device and the node's index within that device.
    Device& d = *it->second.first;
    size_t index = it->second.second;
    // No argument means one; a negative count becomes 0, so "corrupt video0 -2" adds nothing.
    int count = arg.empty() ? 1 : std::max(0, std::atoi(arg.c_str()));
    if (command == "unplug") {
        Unplug(s, d);
    } else if (command == "replug") {
        Replug(d, arg);
    } else if (command == "open-error") {
        // "none", no argument and an unknown errno name all clear the refusal.
        d.openError[index] = arg == "none" || arg.empty() ? 0 : ErrnoNamed(arg);
    } else if (replaying) {
        return;
    } else {
        std::lock_guard faults(d.faultsMutex);
        Faults& f = d.faults[index];
        if (command == "stall") {
            // A stall replaces any earlier one rather than adding to it: "stall video0 0.5" ends
            // 500 ms from now, and no argument means 3 s.
            double seconds = arg.empty() ? 3 : std::atof(arg.c_str());
            f.stallUntil = Clock::now() + std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (command == "corrupt")
            f.corrupt += count;
        else if (command == "short")
            f.shortened += count;
        else if (command == "empty")
            f.empty += count;
        else if (command == "error")
            f.flagged += count;
        else {
            Log().Line("command \"%s\": unknown", line.c_str());
            return;
        }
    }
    if (!replaying) Log().Line("video%d %s%s%s", number, command.c_str(), arg.empty() ? "" : " ", arg.c_str());
}

// Reads the lines appended to the command file since `offset`.
void ReadCommands(State& s, int fd, off_t* offset, std::string* partial, bool replaying) {
    // pread at the saved offset reads only new bytes, whatever the descriptor's own position; the
    // loop stops at end of file or on an error.
    char chunk[4096];
    ssize_t n;
    while ((n = pread(fd, chunk, sizeof chunk, *offset)) > 0) {
        *offset += n;
        // Bytes after the last newline wait in `partial` until the rest of their line arrives, so
        // a final line without a newline is not run yet.
        partial->append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = partial->find('\n')) != std::string::npos;) {
            RunCommand(s, partial->substr(0, end), replaying);
            partial->erase(0, end + 1);
        }
    }
}

}  // namespace

void StartCommandWatcher(State& s) {
    const char* path = std::getenv("V4L2_EMULATOR_CONTROL");
    // With the variable unset or empty there is no command file and nothing is watched.
    if (!path || !*path) return;
    int fd = real::Open(path, O_RDONLY | O_CLOEXEC, 0);
    int notify = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || notify < 0 || inotify_add_watch(notify, path, IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        std::fprintf(stderr, "v4l2-emulator: cannot follow %s: %s\n", path, std::strerror(errno));
        if (fd >= 0) real::Close(fd);
        if (notify >= 0) real::Close(notify);
        return;
    }
    // Kept on the heap and captured by value so they outlive this call; the detached thread is
    // their only later user.
    auto offset = std::make_shared<off_t>(0);
    auto partial = std::make_shared<std::string>();
    // The lines already present run before the thread starts, so the lasting state is set before
    // any device is used.
    ReadCommands(s, fd, offset.get(), partial.get(), true);
    std::thread([&s, fd, notify, offset, partial] {
        char events[4096];
        // The events themselves are ignored: any batch just triggers a reread from the saved
        // offset. The loop ends only when read returns 0 or fails with an error other than EINTR.
        while (read(notify, events, sizeof events) > 0 || errno == EINTR)
            ReadCommands(s, fd, offset.get(), partial.get(), false);
    }).detach();
}

}  // namespace v4l2emu
