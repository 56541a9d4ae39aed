// The controls of a node: queries, menus, values, and the automatic modes that make their manual controls
// inactive.
#ifndef TARNELO_V4L2_EMULATOR_CONTROLS_H
#define TARNELO_V4L2_EMULATOR_CONTROLS_H

#include <linux/videodev2.h>

#include <cstdint>

namespace v4l2emu {

class Instance;

// A picture control's value as a fraction of its span from the default (-1 .. 1).
double Fraction(const Instance& in, uint32_t id);

int QueryCtrl(Instance& in, v4l2_queryctrl* q);
int QueryMenu(Instance& in, v4l2_querymenu* m);
int Ctrl(Instance& in, unsigned long request, v4l2_control* c);
int ExtCtrls(Instance& in, unsigned long request, v4l2_ext_controls* x);

}  // namespace v4l2emu

#endif
