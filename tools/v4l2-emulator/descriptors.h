// The descriptors open on emulated nodes.
#ifndef TARNELO_V4L2_EMULATOR_DESCRIPTORS_H
#define TARNELO_V4L2_EMULATOR_DESCRIPTORS_H

#include <memory>

namespace v4l2emu {

struct OpenFile;

// The open file behind an emulated descriptor, or null.
std::shared_ptr<OpenFile> FindFile(int fd);

}  // namespace v4l2emu

#endif
