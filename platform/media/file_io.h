// Positioned reads and writes of a whole buffer on a file descriptor, as the file sinks need them.
#ifndef TARNELO_PLATFORM_MEDIA_FILE_IO_H
#define TARNELO_PLATFORM_MEDIA_FILE_IO_H

#include <cstddef>
#include <cstdint>

namespace tarnelo {

// Any thread. 0, or the errno of the failure (a short read gives EIO). Retries after EINTR.
int WriteAllAt(int fd, uint64_t offset, const uint8_t* data, size_t size);
int ReadAllAt(int fd, uint64_t offset, uint8_t* data, size_t size);

}  // namespace tarnelo

#endif
