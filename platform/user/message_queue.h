// The one queue of the GUI thread: posted messages and keyboard input in the order they came, the quit flag
// beside them, and messages sent from other threads, which are delivered before anything else.
#ifndef TARNELO_PLATFORM_USER_MESSAGE_QUEUE_H
#define TARNELO_PLATFORM_USER_MESSAGE_QUEUE_H

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>

#include <windows.h>

namespace tarnelo {

class MessageQueue {
public:
    // Any thread.
    void Post(const MSG& msg);
    // Any thread. Keyboard input typed into msg.hwnd's top-level window: whose it is is decided when it is
    // taken, by the focus then, so that keys typed after a Tab reach the control the Tab moved to.
    void PostInput(const MSG& msg);
    // GUI thread. Takes the oldest message that `accept` takes; false when there is none. Input is first
    // given to `route`, which names the window that takes it (null: no window, only the key state notes it).
    bool Take(const std::function<bool(const MSG&)>& accept, MSG* out,
              const std::function<HWND(HWND typedInto)>& route = nullptr);
    // GUI thread. The quit message is kept apart and delivered once the posted ones are gone.
    void PostQuit(int exitCode);
    bool TakeQuit(int* exitCode);

    // A message sent from a thread other than the GUI thread, with the promise of its result.
    struct Sent {
        MSG msg;
        std::promise<LRESULT> result;
    };
    // Any thread but the GUI thread. The future gives the window procedure's result.
    std::future<LRESULT> Send(const MSG& msg);
    // GUI thread. The oldest sent message not yet delivered.
    std::optional<Sent> TakeSent();

    // Any thread. Whether anything waits to be taken.
    bool HasPosted() const;
    // Drops everything; senders still waiting get 0.
    void Clear();

private:
    struct Entry {
        MSG msg;
        bool input = false;
    };
    // Guards what follows: any thread posts and sends, the GUI thread takes.
    mutable std::mutex mutex_;
    std::deque<Entry> posted_;
    std::deque<Sent> sent_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace tarnelo

#endif
