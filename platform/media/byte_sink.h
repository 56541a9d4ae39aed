// Where a muxer puts its bytes: a file of its own, or the file writer filter downstream of it.
#ifndef TARNELO_PLATFORM_MEDIA_BYTE_SINK_H
#define TARNELO_PLATFORM_MEDIA_BYTE_SINK_H

#include <cstddef>
#include <cstdint>

namespace tarnelo {

// Positioned writes: a muxer goes back to fill in sizes and indexes. Called from the muxer's thread only.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes size bytes at offset, growing the output as needed. False (logged by the sink) on failure.
    virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
    // Reads back what was written (a muxer finds its own headers). False when it cannot, or short.
    virtual bool ReadAt(uint64_t offset, uint8_t* data, size_t size) { return false; }
    // Cuts the output to size bytes (a half-written tail goes).
    virtual bool Truncate(uint64_t size) { return false; }
    // Puts what was written on the disk, so that a power cut keeps it.
    virtual bool Sync() { return true; }
    // 0 while the output takes more; else the Win32 error why it cannot: that of a failed write, or
    // ERROR_DISK_FULL once the free space fell under the margin (the writes that finish the file then
    // still go through).
    virtual uint32_t StopError() const { return 0; }
};

}  // namespace tarnelo

#endif
