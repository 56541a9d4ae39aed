// A ByteSink over a file it creates (truncating what was there) and closes.
#ifndef TARNELO_PLATFORM_MEDIA_FILE_BYTE_SINK_H
#define TARNELO_PLATFORM_MEDIA_FILE_BYTE_SINK_H

#include <memory>
#include <string>

#include "media/byte_sink.h"

namespace tarnelo {

class FileByteSink : public ByteSink {
public:
    // Null (logged) when the file cannot be created.
    static std::unique_ptr<FileByteSink> Create(const std::string& path);
    ~FileByteSink() override;
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    bool WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
    const std::string& path() const { return path_; }

private:
    FileByteSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

}  // namespace tarnelo

#endif
