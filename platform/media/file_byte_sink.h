// A ByteSink over a file it opens as OpenReservedFile does (an empty file reserved for it, or a new one) and
// closes. It stops taking more (see
// ByteSink::StopError) when a write fails or the file system's free space runs low (FreeSpaceWatch).
#ifndef TARNELO_PLATFORM_MEDIA_FILE_BYTE_SINK_H
#define TARNELO_PLATFORM_MEDIA_FILE_BYTE_SINK_H

#include <atomic>
#include <memory>
#include <string>

#include "media/byte_sink.h"
#include "media/file_name_watch.h"
#include "media/free_space_watch.h"

namespace tarnelo {

class FileByteSink : public ByteSink {
public:
    // Null (logged) when the file cannot be created.
    static std::unique_ptr<FileByteSink> Create(const std::string& path);
    ~FileByteSink() override;
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override;
    bool Truncate(uint64_t size) override;
    bool Sync() override;
    uint32_t StopError() const override { return error_.load(std::memory_order_relaxed); }
    const std::string& path() const { return path_; }

private:
    FileByteSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
    FreeSpaceWatch space_;
    FileNameWatch nameWatch_;
    std::atomic<uint32_t> error_{0};  // written by the muxer's thread, read by its caller's
};

}  // namespace tarnelo

#endif
