// The system's own versions of the calls the emulator stands in front of.
#ifndef TARNELO_V4L2_EMULATOR_REAL_CALLS_H
#define TARNELO_V4L2_EMULATOR_REAL_CALLS_H

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace v4l2emu::real {

int Open(const char* path, int flags, mode_t mode);
int Close(int fd);
int Fcntl(int fd, int command, int argument);
int Fstat(int fd, struct stat* st);
void* Mmap(void* address, size_t length, int prot, int flags, int fd, off_t offset);
int Munmap(void* address, size_t length);

}  // namespace v4l2emu::real

#endif
