// Positioned reads and writes of a whole buffer on a file descriptor, as the file sinks need them.
#ifndef TARNELO_PLATFORM_MEDIA_FILE_IO_H
#define TARNELO_PLATFORM_MEDIA_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "unique_fd.h"

namespace tarnelo {

// Any thread. 0, or the errno of the failure (a short read gives EIO). Retries after EINTR.
int WriteAllAt(int fd, uint64_t offset, const uint8_t* data, size_t size);
int ReadAllAt(int fd, uint64_t offset, uint8_t* data, size_t size);

// Opens for reading and writing the file a recording was promised under path: the empty regular file of
// this user that was reserved there (or a new one, made exclusively, where the name is free). Never through a
// link, never truncating, so that whoever can write into the folder cannot turn the recording onto another
// file between the reservation and this open. 0 and *fd, or the errno of the failure; EEXIST when the name
// now holds something else (a link, a file with data in it, another user's file, a second name of a file).
int OpenReservedFile(const std::string& path, UniqueFd* fd);

// Whether path still names the file open as fd (not a link, not another file put there since).
bool NamesOpenFile(const std::string& path, int fd);

}  // namespace tarnelo

#endif
