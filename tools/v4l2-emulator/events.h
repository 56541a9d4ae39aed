// Control events (VIDIOC_SUBSCRIBE_EVENT, VIDIOC_DQEVENT), as the UVC driver sends them: one pending event
// per subscription, a newer one merging into it.
#ifndef TARNELO_V4L2_EMULATOR_EVENTS_H
#define TARNELO_V4L2_EMULATOR_EVENTS_H

#include <linux/videodev2.h>

#include <cstdint>
#include <mutex>

namespace v4l2emu {

class Instance;
struct OpenFile;
struct ControlEntry;

int Subscribe(Instance& in, OpenFile& f, const v4l2_event_subscription* s);
int Unsubscribe(OpenFile& f, const v4l2_event_subscription* s);
// Waits for an event unless the descriptor is non-blocking (ENOENT then).
int Dequeue(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, v4l2_event* e);
// Tells the subscribers of a control what changed (V4L2_EVENT_CTRL_CH_*); `setter` made the change.
void ControlChanged(Instance& in, const ControlEntry& c, uint32_t changes, const OpenFile* setter);

}  // namespace v4l2emu

#endif
