// The formats of a capture node: its pixel formats, sizes and frame intervals as the description gives
// them, and the choice of the nearest one for a request.
#ifndef TARNELO_V4L2_EMULATOR_FORMATS_H
#define TARNELO_V4L2_EMULATOR_FORMATS_H

#include <linux/videodev2.h>

#include <cstdint>
#include <vector>

#include "description.h"

namespace v4l2emu {

class Instance;

// Intervals in units of 100 ns, as UVC counts them.
int64_t Units(const v4l2_fract& f);
v4l2_fract NearestInterval(const IntervalSet& set, v4l2_fract want);
v4l2_fract FirstInterval(const IntervalSet& set);
bool ChooseFormat(const NodeDescription& d, uint32_t fourcc, uint32_t w, uint32_t h, size_t* entry, uint32_t* ow,
                  uint32_t* oh);
void Layout(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t* bytesPerLine, uint32_t* sizeImage);

int EnumFmt(Instance& in, v4l2_fmtdesc* f);
int EnumFrameSizes(Instance& in, v4l2_frmsizeenum* s);
int EnumFrameIntervals(Instance& in, v4l2_frmivalenum* i);
int Format(Instance& in, unsigned long request, v4l2_format* f);
int Parm(Instance& in, unsigned long request, v4l2_streamparm* p);

}  // namespace v4l2emu

#endif
