// The file writer (CLSID_FileWriter): takes a byte stream and writes it into the file named through
// IFileSinkFilter. A muxer upstream writes through IByteStreamWriter (positioned writes, then EndStream);
// other upstream filters deliver samples whose start time is their byte offset in the file.
//
// The file is opened when the filter leaves Stopped and closed when the stream ends: at the muxer's
// EndStream, or on Stop when no muxer began a stream, or when the filter goes away. It must be the empty
// file reserved under the name, or is made where the name is free (OpenReservedFile: never through a link,
// never emptied). A file that cannot be opened fails Pause and Run with HRESULT_FROM_WIN32 of the reason
// (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS when the name holds anything else, ...),
// and notifies EC_ERRORABORT with it. While the file grows, a write that fails reports HRESULT_FROM_WIN32 of its
// error, free space under the margin (FreeSpaceWatch) makes writes answer S_FALSE, and a file deleted or
// whose folder was removed (FileNameWatch) makes them fail with ERROR_FILE_INVALID. Samples delivered
// without a muxer stop at the first failure, which the filter reports to the graph as EC_ERRORABORT.
#ifndef TARNELO_DSHOW_FILTERS_FILE_WRITER_H
#define TARNELO_DSHOW_FILTERS_FILE_WRITER_H

#include <mutex>
#include <optional>
#include <string>

#include "dshow/base/sink_filter.h"
#include "dshow/filters/byte_stream_writer.h"
#include "media/recording_file.h"

namespace tarnelo {

class FileWriter final : public SinkFilter, public IFileSinkFilter, public IByteStreamWriter {
public:
    FileWriter();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return SinkFilter::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return SinkFilter::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return SinkFilter::Release(); }

    // Graph thread. A name in the platform's form: '\' and '/' both separate folders.
    STDMETHOD(SetFileName)(LPCOLESTR file, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(GetCurFile)(LPOLESTR* file, AM_MEDIA_TYPE* type) override;

    STDMETHOD(WriteAt)(ULONGLONG offset, const BYTE* data, ULONG size) override;
    STDMETHOD(ReadAt)(ULONGLONG offset, BYTE* data, ULONG size) override;
    STDMETHOD(Truncate)(ULONGLONG size) override;
    STDMETHOD(Sync)() override;
    STDMETHOD(EndStream)() override;
    STDMETHOD(AbandonStream)() override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetInputType(int index, MediaType* type) override;
    HRESULT Render(IMediaSample* sample) override;

protected:
    ~FileWriter() override;
    void* LookupInterface(REFIID riid) override;
    HRESULT OnActive() override;
    void OnInactive() override;

private:
    void CloseFile();                                                     // mutex_ held
    HRESULT WriteLocked(ULONGLONG offset, const BYTE* data, ULONG size);  // mutex_ held

    std::u16string name_;
    std::optional<MediaType> type_;
    std::mutex mutex_;  // guards file_, streaming_ and end_: the graph's thread and the streaming thread
    RecordingFile file_;
    bool streaming_ = false;     // a muxer began writing and has not ended
    uint64_t end_ = 0;           // where a sample without a time goes
    bool renderFailed_ = false;  // streaming thread only
};

}  // namespace tarnelo

#endif
