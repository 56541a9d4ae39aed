// Buffers and streaming: the buffers of one owner (MMAP, USERPTR or DMABUF memory), the thread that paints frames into
// them at the chosen rate, and the faults it applies.
#ifndef TARNELO_V4L2_EMULATOR_STREAMING_H
#define TARNELO_V4L2_EMULATOR_STREAMING_H

#include <linux/videodev2.h>

#include <cstdint>
#include <mutex>

namespace v4l2emu {

class Instance;
struct OpenFile;

// Wakes a descriptor's poll: `count` more buffers are done.
void Notify(int fd, uint64_t count);
void StreamOff(Instance& in, std::unique_lock<std::mutex>& lock);

int ReqBufs(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, v4l2_requestbuffers* r);
int QueryBuf(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, unsigned long request, v4l2_buffer* b);
int CreateBufs(Instance& in, OpenFile& f, v4l2_create_buffers* c);
int ExportBuf(Instance& in, OpenFile& f, v4l2_exportbuffer* e);
int StreamOnOff(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, unsigned long request, const int* type);

}  // namespace v4l2emu

#endif
