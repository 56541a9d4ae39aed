// The requests (ioctl) on an open node, answered as the UVC driver answers them.
#ifndef TARNELO_V4L2_EMULATOR_REQUESTS_H
#define TARNELO_V4L2_EMULATOR_REQUESTS_H

namespace v4l2emu {

struct OpenFile;

// 0, or the error the request fails with.
int Dispatch(OpenFile& f, unsigned long request, void* arg);

}  // namespace v4l2emu

#endif
