#include "dshow/filters/avi_mux.h"

#include "dshow/base/base_input_pin.h"
#include "dshow/filters/video_format.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "avimux";
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;

class AviMuxInputPin final : public BaseInputPin {
public:
    AviMuxInputPin(BaseFilter& filter, AviMux& mux) : BaseInputPin(filter, u"Input 01"), mux_(mux) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override { return mux_.CheckInputType(type); }

protected:
    HRESULT OnReceive(IMediaSample* sample) override { return mux_.Receive(sample); }

private:
    AviMux& mux_;
};

}  // namespace

AviMux::AviMux() : BaseFilter(CLSID_AviDest) {
    input_ = AddPin<AviMuxInputPin>(*this);
    output_ = AddPin<StreamOutputPin>(u"AVI Out", MEDIASUBTYPE_Avi);
}

HRESULT AviMux::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    return ReadVideoFormat(type, &f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviMux::OnActive() {
    failed_ = false;
    ComPtr<IByteStreamWriter> writer = output_->Writer();
    sink_ = writer ? std::make_unique<WriterByteSink>(std::move(writer)) : nullptr;
    return S_OK;
}

void AviMux::OnInactive() {
    if (writer_.isOpen() && !failed_) {
        uint32_t error = writer_.stopError();
        if (!writer_.Close()) {
            TLOG_ERROR(kLog, "the AVI file could not be finished");
            NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE), 0);
        }
    }
    if (sink_) sink_->End();
    sink_.reset();
}

void AviMux::Fail() {
    failed_ = true;
    const bool opened = writer_.isOpen();
    const uint32_t error = opened ? writer_.stopError() : sink_->StopError();
    if (opened) writer_.Close();
    const int64_t kept = opened ? writer_.framesInFile() : 0;
    if (kept > 0)
        sink_->End();
    else
        sink_->Abandon();
    TLOG_ERROR(kLog, "recording stopped, the AVI file %s with %lld frame slots: Win32 error %u",
               kept > 0 ? "finished" : "removed", static_cast<long long>(kept), static_cast<unsigned>(error));
    NotifyEvent(EC_ERRORABORT, error ? HRESULT_FROM_WIN32(error) : E_FAIL, 0);
}

HRESULT AviMux::Receive(IMediaSample* sample) {
    if (!sink_) return S_OK;  // nowhere to write: the frame is dropped
    if (failed_) return S_FALSE;
    FrameFormat format;
    REFERENCE_TIME duration = 0;
    if (!ReadVideoFormat(input_->mediaType().get(), &format, &duration)) return VFW_E_NOT_CONNECTED;
    if (duration <= 0) duration = kDefaultFrameDuration;
    if (!writer_.isOpen()) {
        // The file begins with the first frame that arrives, so a held stream leaves it empty.
        REFERENCE_TIME start = 0, stop = 0;
        origin_ = sample->GetTime(&start, &stop) >= 0 ? start : 0;
        if (!writer_.Open(sink_.get(), format, duration)) {
            Fail();
            return S_FALSE;
        }
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    if (!writer_.WriteFrame(data, static_cast<size_t>(length), FrameNumberOf(sample, origin_, duration))) {
        const size_t expected = FrameSize(format);
        if (expected != 0 && static_cast<size_t>(length) < expected) return S_OK;  // a short frame is skipped
        // The file cannot take more: stop this branch (S_FALSE asks upstream to send no more) and keep
        // what was written readable.
        Fail();
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace tarnelo
