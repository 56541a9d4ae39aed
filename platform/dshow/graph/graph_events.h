// The events a graph's filters report (IMediaEventSink::Notify), queued for the program to take
// (IMediaEvent::GetEvent), with a window message posted for each so that the program hears of them on
// its GUI thread without polling.
//
// Threads: every function on any thread. A message is posted blind (PostMessageW from any thread), so one
// that arrives after its window is gone is dropped by the window system, and one whose event was already
// taken finds the queue empty.
#ifndef TARNELO_DSHOW_GRAPH_GRAPH_EVENTS_H
#define TARNELO_DSHOW_GRAPH_GRAPH_EVENTS_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <windows.h>

namespace tarnelo {

struct GraphEvent {
    long code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
};

class GraphEvents {
public:
    // Queues the event and posts the notify message for it.
    void Queue(const GraphEvent& event);
    // The oldest event, waiting up to timeout (none: for ever); empty when none came.
    std::optional<GraphEvent> Take(std::optional<std::chrono::milliseconds> timeout);
    // The first queued event whose code is one of `codes`, left queued; waits as Take does.
    std::optional<GraphEvent> WaitFor(std::initializer_list<long> codes,
                                      std::optional<std::chrono::milliseconds> timeout);

    // Events queued before a window was named get their messages now.
    void SetNotifyWindow(HWND window, UINT message, LPARAM instance);
    void SetNoNotify(bool off);
    bool noNotify() const;

private:
    struct Target {
        HWND window = nullptr;
        UINT message = 0;
        LPARAM instance = 0;
    };
    // Where to post, or nothing; mutex_ held.
    std::optional<Target> PostTarget() const;

    // Guards what follows: filters notify on any thread, the program reads on its own.
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<GraphEvent> events_;
    Target target_;
    bool noNotify_ = false;
};

}  // namespace tarnelo

#endif
