// The controls of a node: queries, menus, values, and the automatic modes that make their manual controls
// inactive.
#ifndef TARNELO_V4L2_EMULATOR_CONTROLS_H
#define TARNELO_V4L2_EMULATOR_CONTROLS_H

#include <linux/videodev2.h>

#include <cstdint>

namespace v4l2emu {

class Instance;
struct ControlEntry;
struct OpenFile;

ControlEntry* FindControl(Instance& in, uint32_t id);
// A control's state as its events carry it (changes left for the caller).
void FillControlEvent(Instance& in, const ControlEntry& c, v4l2_event_ctrl* e);

// A picture control's value as a fraction of its span from the default (-1 .. 1).
double Fraction(const Instance& in, uint32_t id);

int QueryCtrl(Instance& in, v4l2_queryctrl* q);
int QueryMenu(Instance& in, v4l2_querymenu* m);
int QueryExtCtrl(Instance& in, v4l2_query_ext_ctrl* q);
int Ctrl(Instance& in, const OpenFile& f, unsigned long request, v4l2_control* c);
int ExtCtrls(Instance& in, const OpenFile& f, unsigned long request, v4l2_ext_controls* x);

}  // namespace v4l2emu

#endif
