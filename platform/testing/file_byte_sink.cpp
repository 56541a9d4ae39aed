/*
 * Passes the sink's reads, writes, truncation and sync to the RecordingFile, turning its
 * zero-on-success codes into booleans. Only WriteAt records a stop error, and it keeps the first
 * one set.
 */
#include "testing/file_byte_sink.h"

#include "kernel32/win32_error.h"

namespace tarnelo {

std::unique_ptr<FileByteSink> FileByteSink::Create(const std::string& path) {
    std::unique_ptr<FileByteSink> sink(new FileByteSink);
    // Open returns nonzero on failure, so a file that cannot be opened yields null.
    if (sink->file_.Open(path)) return nullptr;
    return sink;
}

bool FileByteSink::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
    uint32_t none = 0;
    if (int error = file_.WriteAt(offset, data, size)) {
        // The exchange succeeds only while error_ is still 0, so the first stop error is kept and
        // later ones are dropped.
        error_.compare_exchange_strong(none, Win32ErrorFromErrno(error));
        return false;
    }
    const uint32_t stop = file_.CheckAfterWrite(size);
    if (stop) error_.compare_exchange_strong(none, stop);
    // Any stop code other than ERROR_FILE_INVALID still reports the write as done; only that code
    // fails it.
    return stop != ERROR_FILE_INVALID;
}

bool FileByteSink::ReadAt(uint64_t offset, uint8_t* data, size_t size) { return file_.ReadAt(offset, data, size) == 0; }

bool FileByteSink::Truncate(uint64_t size) { return file_.Truncate(size) == 0; }

bool FileByteSink::Sync() { return file_.Sync() == 0; }

}  // namespace tarnelo
