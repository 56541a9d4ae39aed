// A clock for tests of a paced source: time moves only when the source waits for its next frame (the wait
// ends at once, at the deadline) or when a test moves it on (a consumer that held the source up).
#ifndef TARNELO_PLATFORM_DEVICES_SIMULATED_CLOCK_H
#define TARNELO_PLATFORM_DEVICES_SIMULATED_CLOCK_H

#include <chrono>
#include <mutex>

namespace tarnelo {

class SimulatedClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Any thread.
    time_point Now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void Advance(std::chrono::steady_clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    // Never goes back.
    void AdvanceTo(time_point to) {
        std::lock_guard lock(mutex_);
        if (to > now_) now_ = to;
    }

private:
    mutable std::mutex mutex_;  // guards now_: a test moves it, the camera's thread reads it
    time_point now_{};
};

}  // namespace tarnelo

#endif
