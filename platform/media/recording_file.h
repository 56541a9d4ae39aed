// A recording's file, written at positions: the empty file reserved under its name opened again as that file
// only (OpenReservedFile), the watches on its name (FileNameWatch) and on the free space (FreeSpaceWatch), and
// the one owner of its descriptor. The file writer filter writes through it, and so does the test sink that
// stands in for the filter.
#ifndef TARNELO_PLATFORM_MEDIA_RECORDING_FILE_H
#define TARNELO_PLATFORM_MEDIA_RECORDING_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/file_name_watch.h"
#include "media/free_space_watch.h"
#include "unique_fd.h"

namespace tarnelo {

// One thread at a time (its owner's lock or thread).
class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile() { Close(); }
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Closes any file open, then opens path. 0, or the errno of the failure (logged; EEXIST when the name no
    // longer holds the empty file reserved for it).
    int Open(const std::string& path);
    bool IsOpen() const { return fd_.valid(); }
    const std::string& path() const { return path_; }

    // Each gives 0, or the errno of the failure (logged). A file must be open.
    int WriteAt(uint64_t offset, const uint8_t* data, size_t size);
    int ReadAt(uint64_t offset, uint8_t* data, size_t size);
    int Truncate(uint64_t size);
    int Sync();
    // After a write of size bytes: ERROR_FILE_INVALID once the file has lost its name, ERROR_DISK_FULL while
    // the free space is under the margin, else 0.
    uint32_t CheckAfterWrite(size_t size);

    // Closes the file (a failed close is logged); nothing when none is open.
    void Close();
    // Closes the file and removes it, only while its name is still this file.
    void Remove();

private:
    UniqueFd fd_;
    std::string path_;
    FreeSpaceWatch space_;
    FileNameWatch nameWatch_;
};

}  // namespace tarnelo

#endif
