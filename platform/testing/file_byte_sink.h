// For tests and benchmarks: a ByteSink over a RecordingFile, for driving the writers without a graph. It stops taking
// more (see ByteSink::StopError) when a write fails, the file loses its name or the free space runs low.
#ifndef TARNELO_PLATFORM_TESTING_FILE_BYTE_SINK_H
#define TARNELO_PLATFORM_TESTING_FILE_BYTE_SINK_H

#include <atomic>
#include <memory>
#include <string>

#include "media/byte_sink.h"
#include "media/recording_file.h"

namespace tarnelo {

class FileByteSink : public ByteSink {
public:
    // Null (logged) when the file cannot be created.
    static std::unique_ptr<FileByteSink> Create(const std::string& path);
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override;
    bool Truncate(uint64_t size) override;
    bool Sync() override;
    uint32_t StopError() const override { return error_.load(std::memory_order_relaxed); }
    const std::string& path() const { return file_.path(); }

private:
    FileByteSink() = default;

    RecordingFile file_;
    std::atomic<uint32_t> error_{0};  // written by the muxer's thread, read by its caller's
};

}  // namespace tarnelo

#endif
