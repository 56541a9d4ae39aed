/*
 * Keeps the control events of each open file. Subscribe records a subscription and may queue an
 * initial event, and ControlChanged queues one for every subscriber of a changed control. Dequeue
 * hands events out oldest first, waiting on the instance's condition variable when the descriptor
 * blocks. Queue keeps at most one pending event per control and signals the file's descriptor
 * through Notify only when it adds a new one; Dequeue and Unsubscribe each balance that with one
 * read. Results are 0 or an errno value, not -1.
 */
#include "events.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "controls.h"
#include "device.h"
#include "streaming.h"

namespace v4l2emu {

namespace {

void Queue(Instance& in, OpenFile& f, const ControlEntry& c, uint32_t changes) {
    v4l2_event e{};
    e.type = V4L2_EVENT_CTRL;
    e.id = c.id;
    FillControlEvent(in, c, &e.u.ctrl);
    e.u.ctrl.changes = changes;
    // A subscription holds one event: an older one still pending is merged into the new.
    auto old = std::find_if(f.events.begin(), f.events.end(), [&](const v4l2_event& p) { return p.id == c.id; });
    if (old != f.events.end()) {
        // A pending VALUE change followed by a FLAGS change leaves one event carrying both bits,
        // moved to the back of the queue.
        e.u.ctrl.changes |= old->u.ctrl.changes;
        f.events.erase(old);
    } else {
        // Only a fresh entry notifies, so the notifications stay equal in number to the pending
        // events.
        Notify(f.fd, 1);
    }
    // The counter advances on merges too, so dequeued sequence numbers can skip.
    e.sequence = f.eventSequence++;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    e.timestamp = now;
    f.events.push_back(e);
    // Wakes any Dequeue blocked on this instance.
    in.cv.notify_all();
}

}  // namespace

int Subscribe(Instance& in, OpenFile& f, const v4l2_event_subscription* s) {
    if (s->type != V4L2_EVENT_CTRL) return EINVAL;
    const ControlEntry* c = FindControl(in, s->id);
    v4l2_queryctrl query{};
    query.id = s->id;
    // An id with no control entry is accepted only if QueryCtrl knows it.
    if (!c && QueryCtrl(in, &query) != 0) return EINVAL;
    // A repeated subscription keeps its first flags and sends no new initial event.
    if (f.subscriptions.count(s->id)) return 0;
    f.subscriptions[s->id] = s->flags;
    if (!c) return 0;  // a class heading: it never changes
    if (s->flags & V4L2_EVENT_SUB_FL_SEND_INITIAL) {
        uint32_t changes = V4L2_EVENT_CTRL_CH_FLAGS;
        // The initial event always reports flags, and reports the value unless the control is
        // write-only.
        if (!(c->flags & V4L2_CTRL_FLAG_WRITE_ONLY)) changes |= V4L2_EVENT_CTRL_CH_VALUE;
        Queue(in, f, *c, changes);
    }
    return 0;
}

int Unsubscribe(OpenFile& f, const v4l2_event_subscription* s) {
    auto drop = [&](uint32_t id) {
        f.subscriptions.erase(id);
        auto e = std::find_if(f.events.begin(), f.events.end(), [&](const v4l2_event& p) { return p.id == id; });
        if (e == f.events.end()) return;
        f.events.erase(e);
        // One read takes back the Notify made when this pending event was queued.
        uint64_t value;
        (void)!read(f.fd, &value, sizeof value);
    };
    if (s->type == V4L2_EVENT_ALL) {
        while (!f.subscriptions.empty()) drop(f.subscriptions.begin()->first);
        return 0;
    }
    // Other event types are not subscribable; unsubscribing them succeeds with no effect.
    if (s->type == V4L2_EVENT_CTRL) drop(s->id);
    return 0;
}

int Dequeue(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, v4l2_event* e) {
    while (f.events.empty()) {
        // Checked on every wakeup, so a lost device ends a blocked wait with ENODEV.
        if (in.lost) return ENODEV;
        // The descriptor's flags are read on each pass, so O_NONBLOCK set while waiting takes
        // effect at the next wakeup.
        if (fcntl(f.fd, F_GETFL) & O_NONBLOCK) return ENOENT;
        in.cv.wait(lock);
    }
    *e = f.events.front();
    f.events.pop_front();
    // With three events queued, the first dequeued reports pending = 2.
    e->pending = static_cast<uint32_t>(f.events.size());
    uint64_t value;
    (void)!read(f.fd, &value, sizeof value);
    return 0;
}

void ControlChanged(Instance& in, const ControlEntry& c, uint32_t changes, const OpenFile* setter) {
    for (OpenFile* f : in.files) {
        auto sub = f->subscriptions.find(c.id);
        if (sub == f->subscriptions.end()) continue;
        // The one who set a value hears of it only if it asked to; a change of flags reaches everyone.
        if (f == setter && !(sub->second & V4L2_EVENT_SUB_FL_ALLOW_FEEDBACK) && !(changes & V4L2_EVENT_CTRL_CH_FLAGS))
            continue;
        Queue(in, *f, c, changes);
    }
}

}  // namespace v4l2emu
