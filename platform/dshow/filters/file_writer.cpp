#include "dshow/filters/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel32/utf.h"
#include "kernel32/win32_error.h"
#include "log.h"
#include "media/file_io.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "filewriter";

std::string PathOf(const std::u16string& name) {
    std::string path = ToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

FileWriter::FileWriter() : SinkFilter(CLSID_FileWriter, u"in") {}

FileWriter::~FileWriter() {
    std::lock_guard lock(mutex_);
    CloseFile();
}

void* FileWriter::LookupInterface(REFIID riid) {
    if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
    if (riid == IID_IByteStreamWriter) return static_cast<IByteStreamWriter*>(this);
    return SinkFilter::LookupInterface(riid);
}

HRESULT FileWriter::SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* type) {
    if (!file) return E_POINTER;
    if (!*file) return E_INVALIDARG;
    if (state() != State_Stopped) return VFW_E_NOT_STOPPED;
    name_ = file;
    if (type)
        type_.emplace(*type);
    else
        type_.reset();
    return S_OK;
}

HRESULT FileWriter::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) {
    if (!file) return E_POINTER;
    *file = nullptr;
    if (type) *type = AM_MEDIA_TYPE{};
    if (name_.empty()) return E_FAIL;
    size_t bytes = (name_.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, name_.c_str(), bytes);
    if (type && type_ && FAILED(CopyMediaType(type, &type_->get()))) {
        CoTaskMemFree(copy);
        return E_OUTOFMEMORY;
    }
    *file = copy;
    return S_OK;
}

HRESULT FileWriter::OnActive() {
    if (name_.empty()) {
        TLOG_ERROR(kLog, "file writer started without a file name");
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    std::string path = PathOf(name_);
    std::lock_guard lock(mutex_);
    CloseFile();
    // Read and write: a muxer reads back its headers to bring them up to date as the file grows. The name
    // was reserved by an empty file; it is opened again as that file only.
    if (int error = OpenReservedFile(path, &fd_)) {
        TLOG_ERROR(kLog, "open %s: %s", path.c_str(),
                   error == EEXIST ? "no longer the empty file reserved for the recording" : std::strerror(error));
        const HRESULT hr = HRESULT_FROM_WIN32(Win32ErrorFromOpen(error, path));
        // Told to the graph's window as well, as every failure of the file is.
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    streaming_ = false;
    end_ = 0;
    space_ = FreeSpaceWatch();
    nameWatch_ = FileNameWatch();
    renderFailed_ = false;
    return S_OK;
}

void FileWriter::OnInactive() {
    std::lock_guard lock(mutex_);
    // A muxer finishing its file after the writer stopped still needs it open.
    if (!streaming_) CloseFile();
}

void FileWriter::CloseFile() {
    if (fd_ >= 0 && ::close(fd_) != 0) TLOG_ERROR(kLog, "close %s: %s", PathOf(name_).c_str(), std::strerror(errno));
    fd_ = -1;
    streaming_ = false;
}

HRESULT FileWriter::WriteAt(ULONGLONG offset, const BYTE* data, ULONG size) {
    if (!data && size) return E_POINTER;
    std::lock_guard lock(mutex_);
    streaming_ = fd_ >= 0;
    return WriteLocked(offset, data, size);
}

HRESULT FileWriter::WriteLocked(ULONGLONG offset, const BYTE* data, ULONG size) {
    if (fd_ < 0) {
        TLOG_ERROR(kLog, "write to %s with no file open", PathOf(name_).c_str());
        return E_UNEXPECTED;
    }
    if (int error = WriteAllAt(fd_, offset, data, size)) {
        TLOG_ERROR(kLog, "write %s at %llu: %s", PathOf(name_).c_str(), static_cast<unsigned long long>(offset),
                   std::strerror(error));
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
    }
    end_ = std::max<uint64_t>(end_, offset + size);
    if (nameWatch_.Gone(fd_)) return HRESULT_FROM_WIN32(ERROR_FILE_INVALID);
    return space_.Low(fd_, size) ? S_FALSE : S_OK;
}

HRESULT FileWriter::ReadAt(ULONGLONG offset, BYTE* data, ULONG size) {
    if (!data && size) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return E_UNEXPECTED;
    int error = ReadAllAt(fd_, offset, data, size);
    return error ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)) : S_OK;
}

HRESULT FileWriter::Truncate(ULONGLONG size) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return E_UNEXPECTED;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        int error = errno;
        TLOG_ERROR(kLog, "truncate %s: %s", PathOf(name_).c_str(), std::strerror(error));
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
    }
    end_ = std::min<uint64_t>(end_, size);
    return S_OK;
}

HRESULT FileWriter::Sync() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return E_UNEXPECTED;
    if (::fdatasync(fd_) != 0) {
        int error = errno;
        TLOG_ERROR(kLog, "sync %s: %s", PathOf(name_).c_str(), std::strerror(error));
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
    }
    return S_OK;
}

HRESULT FileWriter::EndStream() {
    std::lock_guard lock(mutex_);
    CloseFile();
    return S_OK;
}

HRESULT FileWriter::AbandonStream() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return E_UNEXPECTED;
    std::string path = PathOf(name_);
    // Only our own file: after it was deleted, the name may hold someone else's.
    const bool ours = NamesOpenFile(path, fd_);
    CloseFile();
    if (ours && ::unlink(path.c_str()) != 0) TLOG_ERROR(kLog, "remove %s: %s", path.c_str(), std::strerror(errno));
    return S_OK;
}

HRESULT FileWriter::CheckInputType(const AM_MEDIA_TYPE& type) {
    return type.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool FileWriter::GetInputType(int index, MediaType* type) {
    if (index != 0) return false;
    MediaType t;
    t.ptr()->majortype = MEDIATYPE_Stream;
    *type = std::move(t);
    return true;
}

HRESULT FileWriter::Render(IMediaSample* sample) {
    if (renderFailed_) return S_FALSE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT timed = sample->GetTime(&start, &stop);
    HRESULT hr;
    {
        std::lock_guard lock(mutex_);
        uint64_t offset =
            (timed == S_OK || timed == VFW_S_NO_STOP_TIME) && start >= 0 ? static_cast<uint64_t>(start) : end_;
        hr = WriteLocked(offset, data, static_cast<ULONG>(length));
    }
    if (hr == S_OK) return S_OK;
    // Nothing upstream finishes a stream of samples: the file keeps what it took, and takes no more.
    renderFailed_ = true;
    NotifyEvent(EC_ERRORABORT, hr == S_FALSE ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : hr, 0);
    return S_FALSE;
}

}  // namespace tarnelo
