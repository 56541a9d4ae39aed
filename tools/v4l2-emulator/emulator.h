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
// The character device majors of video nodes and of media controller nodes (the latter is given out by
// the kernel; this one is free on common systems).
constexpr unsigned kVideoMajor = 81;
constexpr unsigned kMediaMajor = 237;
// Nodes are numbered by their N: videoN as N, mediaN (one a device) as kMediaNode + N.
constexpr int kMediaNode = 1 << 16;
inline bool IsMediaNode(int number) { return number >= kMediaNode; }
// "video3", "media0".
std::string NodeName(int number);

// The sysfs files of the emulated nodes (/sys/dev/char/81:N/..., /sys/class/video4linux/videoN/...):
// whether a path is one, and if so its text or that it is missing (unplugged, or a file the node lacks).
enum class SysfsAnswer { NotOurs, File, Missing };
SysfsAnswer SysfsFile(const char* path, std::string* text);
// A real directory standing for a node's sysfs directory of that path (its device/, which names the media
// node), if the path is one.
bool SysfsDirectory(const char* path, std::string* real);
// A read-only descriptor of a text, at its start.
int OpenText(const std::string& text);
// false when fd is no emulated descriptor (the caller then makes the real call).
bool CloseIfEmulated(int fd);
// Makes `copy`, a duplicate the system just made of fd, another descriptor of fd's open file.
bool DuplicateIfEmulated(int fd, int copy);
bool IoctlIfEmulated(int fd, unsigned long request, void* arg, int* result);
bool MmapIfEmulated(int fd, size_t length, int prot, int flags, off_t offset, void** result);
void ForgetMapping(void* address, size_t length);
// Polling emulated descriptors: whether any is among them; before the real poll, a wait for events
// (POLLPRI) becomes a wait for the descriptor's eventfd; after it, revents are set to what the device
// has for each (`asked`: the events asked for), a device that went away reporting POLLERR. Returns the
// number of descriptors with revents.
bool AnyEmulated(const pollfd* fds, nfds_t count);
void PreparePoll(pollfd* fds, nfds_t count);
int AdjustPollResults(pollfd* fds, nfds_t count, const short* asked);
bool IsEmulatedDescriptor(int fd, int* number);
bool NodeIsPresent(int number);

}  // namespace v4l2emu

#endif
