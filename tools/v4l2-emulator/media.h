// The media controller node a UVC camera makes (/dev/mediaN, one a device): its device info and its topology
// (the camera terminal, the processing unit and the video node's entity, linked in a chain, and the video
// node's interface), as far as v4l2-compliance and GStreamer ask.
#ifndef TARNELO_V4L2_EMULATOR_MEDIA_H
#define TARNELO_V4L2_EMULATOR_MEDIA_H

namespace v4l2emu {

struct OpenFile;

// 0, or the error the request fails with.
int MediaRequest(OpenFile& f, unsigned long request, void* arg);

}  // namespace v4l2emu

#endif
