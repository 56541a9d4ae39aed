/*
 * Implements the file sink that a muxer or a sample stream writes into. The name is set while
 * stopped, and OnActive opens the file. A muxer then writes through the IByteStreamWriter calls
 * under mutex_, while Render places samples at their start time, or at end_ when they carry none.
 * streaming_ records that a muxer has begun a stream, so Stop leaves the file open until EndStream
 * or AbandonStream. Failures that end the stream go to the graph as EC_ERRORABORT.
 */
#include "dshow/filters/file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "com/task_memory.h"
#include "kernel32/utf.h"
#include "kernel32/win32_error.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "filewriter";

// Converts the UTF-16 name to UTF-8 and turns every backslash into '/', so "C:\rec\a.avi" becomes
// "C:/rec/a.avi". The result serves both for opening and for log text.
std::string PathOf(const std::u16string& name) {
    std::string path = ToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

FileWriter::FileWriter() : SinkFilter(CLSID_FileWriter, u"in") {}

// A file that a muxer kept open past Stop is closed here at the latest.
FileWriter::~FileWriter() {
    std::lock_guard lock(mutex_);
    CloseFile();
}

void* FileWriter::LookupInterface(REFIID riid) {
    if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
    if (riid == IID_IByteStreamWriter) return static_cast<IByteStreamWriter*>(this);
    return SinkFilter::LookupInterface(riid);
}

// Refused unless stopped, because OnActive reads name_ when it opens the file. A null type clears
// any type stored by an earlier call.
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
    // Outputs are cleared first so that every failure leaves *file null and *type empty.
    if (!file) return E_POINTER;
    *file = nullptr;
    if (type) *type = AM_MEDIA_TYPE{};
    if (name_.empty()) return E_FAIL;
    // The copy is task memory that the caller frees; if the type copy then fails, it is freed here
    // and *file stays null.
    LPOLESTR copy = TaskMemoryString(name_);
    if (!copy) return E_OUTOFMEMORY;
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
    // Closes a file still open from the previous run, such as one a muxer kept past Stop, before
    // opening again.
    CloseFile();
    // The name was reserved by an empty file; it is opened again as that file only.
    if (int error = file_.Open(path)) {
        const HRESULT hr = HRESULT_FROM_WIN32(Win32ErrorFromOpen(error, path));
        // Told to the graph's window as well, as every failure of the file is.
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    // Each run starts with no muxer stream, appends from offset 0, and Render accepting samples
    // again.
    streaming_ = false;
    end_ = 0;
    renderFailed_ = false;
    return S_OK;
}

void FileWriter::OnInactive() {
    std::lock_guard lock(mutex_);
    // A muxer finishing its file after the writer stopped still needs it open.
    if (!streaming_) CloseFile();
}

void FileWriter::CloseFile() {
    file_.Close();
    streaming_ = false;
}

HRESULT FileWriter::WriteAt(ULONGLONG offset, const BYTE* data, ULONG size) {
    if (!data && size) return E_POINTER;
    std::lock_guard lock(mutex_);
    // Any write while a file is open marks a muxer stream, so OnInactive keeps the file open for
    // the muxer to finish.
    streaming_ = file_.IsOpen();
    return WriteLocked(offset, data, size);
}

HRESULT FileWriter::WriteLocked(ULONGLONG offset, const BYTE* data, ULONG size) {
    if (!file_.IsOpen()) {
        TLOG_ERROR(kLog, "write to %s with no file open", PathOf(name_).c_str());
        return E_UNEXPECTED;
    }
    if (int error = file_.WriteAt(offset, data, size)) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
    // end_ tracks the furthest byte written: 100 bytes at offset 4000 with end_ at 2000 give 4100.
    end_ = std::max<uint64_t>(end_, offset + size);
    // Disk full maps to S_FALSE (the bytes stay written); any other check failure maps to
    // ERROR_FILE_INVALID.
    switch (file_.CheckAfterWrite(size)) {
        case 0: return S_OK;
        case ERROR_DISK_FULL: return S_FALSE;
        default: return HRESULT_FROM_WIN32(ERROR_FILE_INVALID);
    }
}

HRESULT FileWriter::ReadAt(ULONGLONG offset, BYTE* data, ULONG size) {
    if (!data && size) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) return E_UNEXPECTED;
    int error = file_.ReadAt(offset, data, size);
    return error ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)) : S_OK;
}

HRESULT FileWriter::Truncate(ULONGLONG size) {
    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) return E_UNEXPECTED;
    if (int error = file_.Truncate(size)) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
    // Only shrinking moves end_: truncating to 1000 with end_ at 4100 gives 1000, while growing
    // leaves it.
    end_ = std::min<uint64_t>(end_, size);
    return S_OK;
}

HRESULT FileWriter::Sync() {
    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) return E_UNEXPECTED;
    if (int error = file_.Sync()) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
    return S_OK;
}

// After this, every write answers E_UNEXPECTED until the next OnActive opens a file.
HRESULT FileWriter::EndStream() {
    std::lock_guard lock(mutex_);
    CloseFile();
    return S_OK;
}

// Removes the open file instead of closing it; with nothing open it answers E_UNEXPECTED.
HRESULT FileWriter::AbandonStream() {
    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) return E_UNEXPECTED;
    file_.Remove();
    streaming_ = false;
    return S_OK;
}

HRESULT FileWriter::CheckInputType(const AM_MEDIA_TYPE& type) {
    // Any subtype of MEDIATYPE_Stream is accepted.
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
    // An empty sample writes nothing and counts as success.
    if (length <= 0) return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT timed = sample->GetTime(&start, &stop);
    HRESULT hr;
    {
        std::lock_guard lock(mutex_);
        // The start time is used as the byte offset when GetTime succeeds and start is not
        // negative; otherwise the sample is appended at end_. For example, start 8192 with length
        // 512 lands at 8192, and an untimed sample after it lands at 8704.
        uint64_t offset =
            (timed == S_OK || timed == VFW_S_NO_STOP_TIME) && start >= 0 ? static_cast<uint64_t>(start) : end_;
        hr = WriteLocked(offset, data, static_cast<ULONG>(length));
    }
    if (hr == S_OK) return S_OK;
    // Nothing upstream finishes a stream of samples: the file keeps what it took, and takes no more.
    renderFailed_ = true;
    // S_FALSE from a full disk is turned into the ERROR_DISK_FULL HRESULT so the graph is given
    // the reason.
    NotifyEvent(EC_ERRORABORT, hr == S_FALSE ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : hr, 0);
    return S_FALSE;
}

}  // namespace tarnelo
