/*
 * Lets one thread wake another that is blocked in poll: Signal adds one to the counter of a
 * nonblocking eventfd, which makes it readable, and Clear reads it until it is empty again.
 */
#include "devices/v4l2/v4l2_wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "log.h"

namespace tarnelo {

V4l2Wakeup::V4l2Wakeup() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!fd_.valid()) TLOG_ERROR("v4l2", "eventfd: %s", std::strerror(errno));
}

void V4l2Wakeup::Signal() {
    uint64_t one = 1;
    // EAGAIN means the counter is already at its maximum, so the fd is readable and the wakeup
    // still arrives.
    if (fd_.valid() && write(fd_.get(), &one, sizeof one) < 0 && errno != EAGAIN)
        TLOG_ERROR("v4l2", "waking the streaming thread: %s", std::strerror(errno));
}

void V4l2Wakeup::Clear() {
    uint64_t count;
    if (fd_.valid())
        while (read(fd_.get(), &count, sizeof count) > 0) {
        }
}

}  // namespace tarnelo
