/*
 * Keeps the GUI thread's queue behind one mutex. Any thread appends posted messages and input to
 * one deque in arrival order, or queues a sent message together with a promise, and the GUI thread
 * takes them back out. Take scans from the oldest entry, letting `route` rename the target of
 * input entries before `accept` sees them. The quit request is a flag with its exit code, kept
 * apart from the deque.
 */
#include "user/message_queue.h"

namespace tarnelo {

void MessageQueue::Post(const MSG& msg) {
    std::lock_guard lock(mutex_);
    posted_.push_back({msg, false});
}

void MessageQueue::PostInput(const MSG& msg) {
    std::lock_guard lock(mutex_);
    posted_.push_back({msg, true});
}

bool MessageQueue::Take(const std::function<bool(const MSG&)>& accept, MSG* out,
                        const std::function<HWND(HWND)>& route) {
    std::lock_guard lock(mutex_);
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        MSG msg = it->msg;
        // An input entry left in place keeps its typed-into window, so it is routed again, by the
        // focus at that time, the next time it is looked at.
        if (it->input && route) msg.hwnd = route(msg.hwnd);
        if (accept(msg)) {
            *out = msg;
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
    // The flag is cleared, so one PostQuit yields one quit; several PostQuit calls before a take
    // leave only the last exit code.
    quit_ = false;
    *exitCode = exitCode_;
    return true;
}

std::future<LRESULT> MessageQueue::Send(const MSG& msg) {
    std::lock_guard lock(mutex_);
    sent_.push_back(Sent{msg, {}});
    return sent_.back().result.get_future();
}

std::optional<MessageQueue::Sent> MessageQueue::TakeSent() {
    std::lock_guard lock(mutex_);
    if (sent_.empty()) return std::nullopt;
    Sent sent = std::move(sent_.front());
    sent_.pop_front();
    return sent;
}

bool MessageQueue::HasPosted() const {
    std::lock_guard lock(mutex_);
    return !posted_.empty() || !sent_.empty() || quit_;
}

void MessageQueue::Clear() {
    std::deque<Sent> sent;
    {
        std::lock_guard lock(mutex_);
        posted_.clear();
        sent.swap(sent_);
        quit_ = false;
        exitCode_ = 0;
    }
    // The promises are fulfilled after the lock is released, each waiting sender getting 0.
    for (Sent& s : sent) s.result.set_value(0);
}

}  // namespace tarnelo
