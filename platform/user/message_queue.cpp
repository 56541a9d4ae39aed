#include "user/message_queue.h"

namespace tarnelo {

void MessageQueue::Post(const MSG& msg) {
    std::lock_guard lock(mutex_);
    posted_.push_back(msg);
}

bool MessageQueue::Take(const std::function<bool(const MSG&)>& accept, MSG* out) {
    std::lock_guard lock(mutex_);
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (accept(*it)) {
            *out = *it;
            posted_.erase(it);
            return true;
        }
    }
    return false;
}

void MessageQueue::PostQuit(int exitCode) {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exitCode_ = exitCode;
}

bool MessageQueue::TakeQuit(int* exitCode) {
    std::lock_guard lock(mutex_);
    if (!quit_) return false;
    quit_ = false;
    *exitCode = exitCode_;
    return true;
}

bool MessageQueue::HasPosted() const {
    std::lock_guard lock(mutex_);
    return !posted_.empty() || quit_;
}

void MessageQueue::Clear() {
    std::lock_guard lock(mutex_);
    posted_.clear();
    quit_ = false;
    exitCode_ = 0;
}

}  // namespace tarnelo
