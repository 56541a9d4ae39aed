/*
 * Drives a subclass's encoding engine through the PrepareFile, OpenFile, WriteFrame, CloseFile and
 * ReleaseFile hooks. OnActive wraps the output pin's writer in sink_ and prepares the engine.
 * Receive opens the file on the first frame and numbers each frame from its sample time.
 * OnInactive finishes and releases it. failed_, set by Fail, makes every later sample answer
 * S_FALSE until the next OnActive, so a run reports its failure once.
 */
#include "dshow/filters/recording_filter.h"

#include "dshow/base/base_input_pin.h"
#include "dshow/filters/video_format.h"
#include "log.h"

namespace tarnelo {
namespace {

// 33.3 ms in REFERENCE_TIME's 100 ns units, used when the connected format gives no positive frame
// duration.
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;

// Hands type checks, type listing and samples straight to the RecordingFilter.
class RecordingInputPin final : public BaseInputPin {
public:
    RecordingInputPin(BaseFilter& filter, RecordingFilter& recorder, const char16_t* name)
        : BaseInputPin(filter, name), recorder_(recorder) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override { return recorder_.CheckInputType(type); }
    bool GetMediaType(int index, MediaType* type) override { return recorder_.InputType(index, type); }

protected:
    HRESULT OnReceive(IMediaSample* sample) override { return recorder_.Receive(sample); }

private:
    RecordingFilter& recorder_;
};

}  // namespace

RecordingFilter::RecordingFilter(REFCLSID clsid, const Names& names, REFGUID outputSubtype)
    : BaseFilter(clsid), log_(names.logTag), fileKind_(names.fileKind) {
    input_ = AddPin<RecordingInputPin>(*this, names.input);
    output_ = AddPin<StreamOutputPin>(names.output, outputSubtype);
}

HRESULT RecordingFilter::OnActive() {
    failed_ = false;
    ComPtr<IByteStreamWriter> writer = output_->Writer();
    // sink_ stays null when the output pin has no writer, and then Receive drops every frame.
    sink_ = writer ? std::make_unique<WriterByteSink>(std::move(writer)) : nullptr;
    FrameFormat format;
    if (sink_ && ReadVideoFormat(input_->mediaType().get(), &format)) PrepareFile(format);
    return S_OK;
}

void RecordingFilter::OnInactive() {
    // After Fail the file was already finished and reported, so it is not closed or notified a
    // second time.
    if (FileIsOpen() && !failed_) {
        // The sink's error is read before CloseFile; when it is zero, a failed close is reported
        // as ERROR_GEN_FAILURE.
        const uint32_t error = sink_ ? sink_->StopError() : 0;
        if (!CloseFile()) {
            TLOG_ERROR(log_, "the %s file could not be finished", fileKind_);
            NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE), 0);
        }
    }
    // Runs at every Stop; the sink is ended and dropped so the next run builds a new one.
    ReleaseFile();
    if (sink_) sink_->End();
    sink_.reset();
}

void RecordingFilter::Fail() {
    failed_ = true;
    const bool opened = FileIsOpen();
    // The file is closed before FramesKept is read, so the count is that of the finished file.
    if (opened) CloseFile();
    const int64_t kept = opened ? FramesKept() : 0;
    const uint32_t error = sink_->StopError();
    // A file holding at least one frame is kept through End; an empty one is removed through
    // Abandon.
    if (kept > 0)
        sink_->End();
    else
        sink_->Abandon();
    TLOG_ERROR(log_, "recording stopped, the %s file %s with %lld frames: Win32 error %u", fileKind_,
               kept > 0 ? "finished" : "removed", static_cast<long long>(kept), static_cast<unsigned>(error));
    NotifyEvent(EC_ERRORABORT, error ? HRESULT_FROM_WIN32(error) : E_FAIL, 0);
}

HRESULT RecordingFilter::Receive(IMediaSample* sample) {
    if (!sink_) return S_OK;  // nowhere to write: the frame is dropped
    if (failed_) return S_FALSE;
    FrameFormat format;
    REFERENCE_TIME duration = 0;
    if (!ReadVideoFormat(input_->mediaType().get(), &format, &duration)) return VFW_E_NOT_CONNECTED;
    if (duration <= 0) duration = kDefaultFrameDuration;
    if (!FileIsOpen()) {
        // The file begins with the first frame that arrives, so a held stream leaves it empty.
        REFERENCE_TIME start = 0, stop = 0;
        // Any success code from GetTime, including VFW_S_NO_STOP_TIME, takes the first sample's
        // start as origin_; a failure uses 0. Later frame numbers count from this origin.
        origin_ = sample->GetTime(&start, &stop) >= 0 ? start : 0;
        if (!OpenFile(sink_.get(), format, duration)) {
            Fail();
            return S_FALSE;
        }
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    // A short raw frame is skipped; a compressed one has no fixed size.
    const size_t expected = FrameSize(format);
    // A FrameSize of 0 skips the check. Otherwise, with 614400 expected, a 600000-byte sample is
    // dropped without error.
    if (expected != 0 && static_cast<size_t>(length) < expected) return S_OK;
    if (!WriteFrame(data, static_cast<size_t>(length), FrameNumberOf(sample, origin_, duration))) {
        // The file cannot take more: stop this branch (S_FALSE asks upstream to send no more) and keep
        // what was written readable.
        Fail();
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace tarnelo
