// An eventfd that wakes a thread blocked in poll on a device: Signal makes it readable, Clear drains it.
//
// Threads: any.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_WAKEUP_H
#define TARNELO_PLATFORM_DEVICES_V4L2_WAKEUP_H

#include "unique_fd.h"

namespace tarnelo {

class V4l2Wakeup {
public:
    V4l2Wakeup();
    V4l2Wakeup(const V4l2Wakeup&) = delete;
    V4l2Wakeup& operator=(const V4l2Wakeup&) = delete;

    // -1 when the eventfd could not be made (logged).
    int fd() const { return fd_.get(); }
    void Signal();
    void Clear();

private:
    UniqueFd fd_;
};

}  // namespace tarnelo

#endif
