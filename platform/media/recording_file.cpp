/*
 * Wraps the descriptor of a recording's file: positioned reads and writes, truncation and data
 * sync, each returning 0 or an errno and logging its failures. Open starts new watches on the free
 * space and the file's name for each file. CheckAfterWrite turns those watches into Win32 error
 * codes, and Remove deletes the file only while its name still refers to this open file.
 */
#include "media/recording_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <winerror.h>

#include "log.h"
#include "media/file_io.h"

namespace tarnelo {
namespace {
constexpr const char* kLog = "file";
}

int RecordingFile::Open(const std::string& path) {
    // Any earlier file is closed first, so reopening never leaves a descriptor behind.
    Close();
    path_ = path;
    space_ = FreeSpaceWatch();
    nameWatch_ = FileNameWatch();
    // Read and write: a muxer reads back its headers to bring them up to date as the file grows.
    if (int error = OpenReservedFile(path, &fd_)) {
        TLOG_ERROR(kLog, "open %s: %s", path.c_str(),
                   error == EEXIST ? "no longer the empty file reserved for the recording" : std::strerror(error));
        return error;
    }
    return 0;
}

int RecordingFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    int error = WriteAllAt(fd_.get(), offset, data, size);
    if (error)
        TLOG_ERROR(kLog, "write %s at %llu: %s", path_.c_str(), static_cast<unsigned long long>(offset),
                   std::strerror(error));
    return error;
}

int RecordingFile::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
    return ReadAllAt(fd_.get(), offset, data, size);
}

int RecordingFile::Truncate(uint64_t size) {
    // errno is saved before logging, because the log call may change it.
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0) return 0;
    const int error = errno;
    TLOG_ERROR(kLog, "truncate %s: %s", path_.c_str(), std::strerror(error));
    return error;
}

int RecordingFile::Sync() {
    // fdatasync flushes the file's data and only the metadata needed to read it back.
    if (::fdatasync(fd_.get()) == 0) return 0;
    const int error = errno;
    TLOG_ERROR(kLog, "sync %s: %s", path_.c_str(), std::strerror(error));
    return error;
}

uint32_t RecordingFile::CheckAfterWrite(size_t size) {
    // The name is checked before the space, so a file that lost its name reports
    // ERROR_FILE_INVALID even when the disk is also low.
    if (nameWatch_.Gone(fd_.get())) return ERROR_FILE_INVALID;
    return space_.Low(fd_.get(), size) ? ERROR_DISK_FULL : 0;
}

void RecordingFile::Close() {
    if (fd_.valid() && fd_.Close() != 0) TLOG_ERROR(kLog, "close %s: %s", path_.c_str(), std::strerror(errno));
}

void RecordingFile::Remove() {
    if (!fd_.valid()) return;
    // Only our own file: after it was deleted, the name may hold someone else's.
    const bool ours = NamesOpenFile(path_, fd_.get());
    Close();
    if (ours && ::unlink(path_.c_str()) != 0) TLOG_ERROR(kLog, "remove %s: %s", path_.c_str(), std::strerror(errno));
}

}  // namespace tarnelo
