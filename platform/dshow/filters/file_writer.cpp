#include "dshow/filters/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel32/utf.h"
#include "log.h"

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
        return E_FAIL;
    }
    std::string path = PathOf(name_);
    std::lock_guard lock(mutex_);
    CloseFile();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        int error = errno;
        TLOG_ERROR(kLog, "create %s: %s", path.c_str(), std::strerror(error));
        return error == EACCES || error == EPERM ? E_ACCESSDENIED : E_FAIL;
    }
    streaming_ = false;
    end_ = 0;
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
    if (fd_ < 0) {
        TLOG_ERROR(kLog, "write to %s with no file open", PathOf(name_).c_str());
        return E_UNEXPECTED;
    }
    streaming_ = true;
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            TLOG_ERROR(kLog, "write %s at %llu: %s", PathOf(name_).c_str(), static_cast<unsigned long long>(offset),
                       std::strerror(errno));
            return errno == ENOSPC ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : E_FAIL;
        }
        data += n;
        size -= static_cast<ULONG>(n);
        offset += static_cast<ULONGLONG>(n);
    }
    end_ = std::max<uint64_t>(end_, offset);
    return S_OK;
}

HRESULT FileWriter::EndStream() {
    std::lock_guard lock(mutex_);
    CloseFile();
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
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT timed = sample->GetTime(&start, &stop);
    uint64_t offset;
    {
        std::lock_guard lock(mutex_);
        offset = (timed == S_OK || timed == VFW_S_NO_STOP_TIME) && start >= 0 ? static_cast<uint64_t>(start) : end_;
    }
    HRESULT hr = WriteAt(offset, data, static_cast<ULONG>(length));
    std::lock_guard lock(mutex_);
    streaming_ = false;  // samples need no end call
    return hr;
}

}  // namespace tarnelo
