// The emulator's reader of camera descriptions, on any text: parsed or refused, never undefined behaviour.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path: the bytes go into a memory file that has one.
    static const int fd = memfd_create("description", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    v4l2emu::Description description;
    std::string error;
    v4l2emu::ParseDescription("/proc/self/fd/" + std::to_string(fd), &description, &error);
    return 0;
}
