/*
 * Runs a check in a forked child that first gives up root, then passes the check's 32-bit result
 * back to the parent through a pipe. The parent gets a value only when the full result arrived and
 * the child exited with status 0.
 */
#include "testing/unprivileged_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnelo::testing {

namespace {

bool DropPrivileges() {
    if (::geteuid() != 0) return true;  // already a user that permissions hold back
    // The order matters: once setuid succeeds, the process no longer has the right to change its
    // groups or gid, so groups and gid go first.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0) {
        std::fprintf(stderr, "dropping to uid %u: %s\n", kUnprivilegedId, std::strerror(errno));
        return false;
    }
    return ::geteuid() == kUnprivilegedId;
}

}  // namespace

std::optional<uint32_t> RunAsUnprivilegedUser(const std::function<uint32_t()>& check) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        if (!DropPrivileges()) ::_exit(1);
        uint32_t result = check();
        ssize_t written = ::write(fds[1], &result, sizeof result);
        ::_exit(written == sizeof result ? 0 : 1);
    }
    ::close(fds[1]);
    uint32_t result = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &result, sizeof result);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A short read, a failed drop (exit 1) or a child killed by a signal all give nullopt.
    if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

}  // namespace tarnelo::testing
