/*
 * Keeps a mutex-guarded queue of graph events. Queue fills it from any thread, Take removes the
 * oldest, and WaitFor finds a matching event but leaves it queued. Each Queue wakes every waiter
 * through one condition variable, and each waiter rechecks its own predicate under the lock. Each
 * queued event also posts one window message to the target named by SetNotifyWindow, unless
 * SetNoNotify turned posting off. The target is copied under the lock and posted after the lock is
 * released.
 */
#include "dshow/graph/graph_events.h"

#include <algorithm>

namespace tarnelo {

std::optional<GraphEvents::Target> GraphEvents::PostTarget() const {
    // A null window counts as no target, so events queued before SetNotifyWindow post nothing
    // until it is called.
    if (noNotify_ || !target_.window) return std::nullopt;
    return target_;
}

void GraphEvents::Queue(const GraphEvent& event) {
    std::optional<Target> post;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        post = PostTarget();
    }
    queued_.notify_all();
    // Outside the lock: the message may be taken (and the queue read) before PostMessageW returns.
    if (post) PostMessageW(post->window, post->message, 0, post->instance);
}

std::optional<GraphEvent> GraphEvents::Take(std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return !events_.empty(); };
    // With no timeout the wait lasts until an event arrives; with one, a false wait_for means the
    // queue stayed empty.
    if (!timeout)
        queued_.wait(lock, ready);
    else if (!queued_.wait_for(lock, *timeout, ready))
        return std::nullopt;
    GraphEvent event = events_.front();
    events_.pop_front();
    return event;
}

std::optional<GraphEvent> GraphEvents::WaitFor(std::initializer_list<long> codes,
                                               std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    std::optional<GraphEvent> found;
    // The predicate records the first match, so the event is returned by copy while it stays
    // queued; on timeout found stays empty.
    auto ready = [&] {
        auto it = std::find_if(events_.begin(), events_.end(), [&](const GraphEvent& e) {
            return std::find(codes.begin(), codes.end(), e.code) != codes.end();
        });
        if (it != events_.end()) found = *it;
        return found.has_value();
    };
    if (!timeout)
        queued_.wait(lock, ready);
    else
        queued_.wait_for(lock, *timeout, ready);
    return found;
}

void GraphEvents::SetNotifyWindow(HWND window, UINT message, LPARAM instance) {
    size_t pending;
    std::optional<Target> post;
    {
        std::lock_guard lock(mutex_);
        target_ = Target{window, message, instance};
        // pending counts every event already queued, so naming a window while three are queued
        // posts three messages at once.
        pending = events_.size();
        post = PostTarget();
    }
    if (post)
        for (size_t i = 0; i < pending; ++i) PostMessageW(post->window, post->message, 0, post->instance);
}

void GraphEvents::SetNoNotify(bool off) {
    std::lock_guard lock(mutex_);
    noNotify_ = off;
}

bool GraphEvents::noNotify() const {
    std::lock_guard lock(mutex_);
    return noNotify_;
}

}  // namespace tarnelo
