// The one queue of posted messages of the GUI thread, with the quit flag beside it.
#ifndef TARNELO_PLATFORM_USER_MESSAGE_QUEUE_H
#define TARNELO_PLATFORM_USER_MESSAGE_QUEUE_H

#include <deque>
#include <functional>
#include <mutex>

#include <windows.h>

namespace tarnelo {

class MessageQueue {
public:
    // Any thread.
    void Post(const MSG& msg);
    // GUI thread. Takes the oldest message that `accept` takes; false when there is none.
    bool Take(const std::function<bool(const MSG&)>& accept, MSG* out);
    // GUI thread. The quit message is kept apart and delivered once the posted ones are gone.
    void PostQuit(int exitCode);
    bool TakeQuit(int* exitCode);
    // Any thread.
    bool HasPosted() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<MSG> posted_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace tarnelo

#endif
