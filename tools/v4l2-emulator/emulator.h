// The emulated devices of one process: V4L2 capture nodes made from description files, each with its
// formats, controls and mmap streaming of the test picture, and the fault commands that act on them.
//
// Configuration (read once, at the first use of a device path):
//   V4L2_EMULATOR_DEVICE_<n>   (n = 0, 1, ...) a description file; device n's nodes follow device n-1's
//   V4L2_EMULATOR_NAME_<n>     its card name (default: the file's card)
//   V4L2_EMULATOR_CONTROL      a file of commands, one per line, appended while the program runs
//   V4L2_EMULATOR_LOG          a file the emulator appends what happens to (opens, formats, control
//                              changes, streaming, faults)
//
// Threads: any; each device serialises its own requests.
#ifndef TARNELO_V4L2_EMULATOR_EMULATOR_H
#define TARNELO_V4L2_EMULATOR_EMULATOR_H

#include <poll.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace v4l2emu {

class Instance;
struct OpenFile;

// The device numbers under /dev (videoN) present now.
std::vector<int> PresentNodes();
// Whether the path names an emulated node (plugged or not); *number is its N.
bool IsEmulatedPath(const char* path, int* number);

// The emulated side of the calls; each returns -1 with errno set on failure, as the system calls do.
int OpenNode(int number, int flags);
// The USB serial number's file in sysfs, as Linux shows it for the camera at /dev/videoN
// (/sys/class/video4linux/videoN/device/../serial); *number is its N.
bool IsSerialPath(const char* path, int* number);
// Opens that file: a descriptor of its text, or -1 (ENOENT) when the camera is unplugged or has no serial.
int OpenSerial(int number);
// false when fd is no emulated descriptor (the caller then makes the real call).
bool CloseIfEmulated(int fd);
bool IoctlIfEmulated(int fd, unsigned long request, void* arg, int* result);
bool MmapIfEmulated(int fd, size_t length, int prot, int flags, off_t offset, void** result);
void ForgetMapping(void* address, size_t length);
// Adjusts revents of emulated descriptors after the real poll: a device that went away reports POLLERR.
void AdjustPollResults(pollfd* fds, nfds_t count);
bool IsEmulatedDescriptor(int fd, int* number);
bool NodeIsPresent(int number);

}  // namespace v4l2emu

#endif
