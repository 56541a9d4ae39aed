// A filter that records one video input into a byte stream, through its StreamOutputPin to a file writer:
// the base of the AVI multiplexer and the MPEG-2 encoder. It owns the stream's life: the file begins with the
// first frame that arrives (so a held stream leaves it empty), frames are placed by their sample times, and
// Stop finishes it. When the file can take no more (a write failed, or the disk is nearly full), it finishes
// the file with what it holds at once (or removes it when it holds nothing), takes no more samples
// (S_FALSE), and tells the graph once: EC_ERRORABORT with HRESULT_FROM_WIN32 of the reason.
#ifndef TARNELO_DSHOW_FILTERS_RECORDING_FILTER_H
#define TARNELO_DSHOW_FILTERS_RECORDING_FILTER_H

#include <memory>

#include "dshow/base/base_filter.h"
#include "dshow/filters/stream_output_pin.h"
#include "media/frame_format.h"

namespace tarnelo {

class RecordingFilter : public BaseFilter {
public:
    struct Names {
        const char16_t* input;
        const char16_t* output;
        const char* logTag;
        const char* fileKind;  // names the file in the log ("AVI", "MPEG")
    };

    // Streaming thread, stream lock held.
    HRESULT Receive(IMediaSample* sample);
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& type) = 0;
    // The types its input lists before a connection; none by default.
    virtual bool InputType(int /*index*/, MediaType* /*type*/) { return false; }

protected:
    RecordingFilter(REFCLSID clsid, const Names& names, REFGUID outputSubtype);

    HRESULT OnActive() override;
    void OnInactive() override;

    // The engine that makes the file, called from the streaming thread (or the graph thread at Stop).
    // Before the stream, where it reserves what the first frames would otherwise allocate.
    virtual void PrepareFile(const FrameFormat& /*input*/) {}
    virtual bool OpenFile(ByteSink* sink, const FrameFormat& format, REFERENCE_TIME frameDuration) = 0;
    virtual bool FileIsOpen() const = 0;
    // frameNumber places the frame in time. False when the file takes no more.
    virtual bool WriteFrame(const BYTE* data, size_t size, int64_t frameNumber) = 0;
    // Finishes the file; false if it could not be finished.
    virtual bool CloseFile() = 0;
    // After Stop, whether or not a file was opened.
    virtual void ReleaseFile() {}
    // Frames the closed file holds for certain.
    virtual int64_t FramesKept() const = 0;

    BasePin* input() const { return input_; }

private:
    // Streaming thread, or the graph thread at Stop.
    void Fail();

    const char* const log_;
    const char* const fileKind_;
    BasePin* input_ = nullptr;
    StreamOutputPin* output_ = nullptr;
    std::unique_ptr<WriterByteSink> sink_;
    bool failed_ = false;
    REFERENCE_TIME origin_ = 0;
};

}  // namespace tarnelo

#endif
