// The presenter of a model that nobody sees: windows live in memory only, and waiting for input means
// waiting for a message posted from another thread. The model uses it until another is installed.
#ifndef TARNELO_PLATFORM_USER_IN_MEMORY_PRESENTER_H
#define TARNELO_PLATFORM_USER_IN_MEMORY_PRESENTER_H

#include <condition_variable>
#include <mutex>

#include "user/presenter.h"

namespace tarnelo {

class InMemoryPresenter : public Presenter {
public:
    // GUI thread. Returns once Wake was called (since the last return).
    void WaitForInput() override;
    // Any thread.
    void Wake() override;

private:
    std::mutex mutex_;  // guards wakeRequested_: any thread wakes, the GUI thread waits
    std::condition_variable woken_;
    bool wakeRequested_ = false;
};

}  // namespace tarnelo

#endif
