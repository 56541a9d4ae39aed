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
};

}  // namespace tarnelo

#endif
