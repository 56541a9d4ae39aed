/*
 * Wake sets a flag under the mutex; WaitForInput blocks until it sees the flag, then clears it.
 */
#include "user/in_memory_presenter.h"

namespace tarnelo {

void InMemoryPresenter::WaitForInput() {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return wakeRequested_; });
    wakeRequested_ = false;
}

void InMemoryPresenter::Wake() {
    {
        std::lock_guard lock(mutex_);
        wakeRequested_ = true;
    }
    woken_.notify_one();
}

}  // namespace tarnelo
