#include "dshow/filters/mpeg2_encoder_filter.h"

#include "dshow/base/base_input_pin.h"
#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "mpeg2enc";
constexpr REFERENCE_TIME kDefaultFrameDuration = 333333;
constexpr int kQueueFrames = 8;

bool Encodable(const FrameFormat& f) {
    bool pixels = f.pixels == PixelFormat::Yuy2 || f.pixels == PixelFormat::Rgb24 || f.pixels == PixelFormat::Rgb32 ||
                  f.pixels == PixelFormat::I420;
    return pixels && f.width % 2 == 0 && f.height % 2 == 0;
}

class EncoderInputPin final : public BaseInputPin {
public:
    EncoderInputPin(BaseFilter& filter, Mpeg2EncoderFilter& encoder) : BaseInputPin(filter, u"Input"), encoder_(encoder) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override { return encoder_.CheckInputType(type); }
    // What it takes, without a size: the upstream pin brings the format.
    bool GetMediaType(int index, MediaType* type) override {
        static const GUID* const kSubtypes[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_RGB24};
        if (index < 0 || index >= 3) return false;
        MediaType t;
        t.ptr()->majortype = MEDIATYPE_Video;
        t.ptr()->subtype = *kSubtypes[index];
        t.ptr()->formattype = FORMAT_VideoInfo;
        *type = std::move(t);
        return true;
    }

protected:
    HRESULT OnReceive(IMediaSample* sample) override { return encoder_.Receive(sample); }

private:
    Mpeg2EncoderFilter& encoder_;
};

}  // namespace

Mpeg2EncoderFilter::Mpeg2EncoderFilter() : BaseFilter(CLSID_TarneloMpeg2Encoder) {
    input_ = AddPin<EncoderInputPin>(*this);
    output_ = AddPin<StreamOutputPin>(u"Output", MEDIASUBTYPE_MPEG2_PROGRAM);
}

HRESULT Mpeg2EncoderFilter::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    return ReadVideoFormat(type, &f) && Encodable(f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Mpeg2EncoderFilter::OnActive() {
    failed_ = false;
    ComPtr<IByteStreamWriter> writer = output_->Writer();
    sink_ = writer ? std::make_unique<WriterByteSink>(std::move(writer)) : nullptr;
    // The frame queue is made here, before the stream, not on the streaming thread's first frames.
    FrameFormat format;
    if (sink_ && ReadVideoFormat(input_->mediaType().get(), &format)) encoder_.Reserve(format, kQueueFrames);
    return S_OK;
}

void Mpeg2EncoderFilter::OnInactive() {
    if (encoder_.isOpen() && !failed_) {
        uint32_t error = encoder_.stopError();
        if (!encoder_.Close()) {
            TLOG_ERROR(kLog, "the MPEG file could not be finished");
            NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE), 0);
        }
    }
    encoder_.Unreserve();
    if (sink_) sink_->End();
    sink_.reset();
}

void Mpeg2EncoderFilter::Fail() {
    failed_ = true;
    const bool opened = encoder_.isOpen();
    const int64_t kept = opened ? encoder_.framesPushed() : 0;
    if (opened) encoder_.Close();
    const uint32_t error = sink_->StopError();
    if (kept > 0)
        sink_->End();
    else
        sink_->Abandon();
    TLOG_ERROR(kLog, "recording stopped, the MPEG file %s: Win32 error %u", kept > 0 ? "finished" : "removed",
               static_cast<unsigned>(error));
    NotifyEvent(EC_ERRORABORT, error ? HRESULT_FROM_WIN32(error) : E_FAIL, 0);
}

HRESULT Mpeg2EncoderFilter::Receive(IMediaSample* sample) {
    if (!sink_) return S_OK;
    if (failed_) return S_FALSE;
    FrameFormat format;
    REFERENCE_TIME duration = 0;
    if (!ReadVideoFormat(input_->mediaType().get(), &format, &duration)) return VFW_E_NOT_CONNECTED;
    if (duration <= 0) duration = kDefaultFrameDuration;
    if (!encoder_.isOpen()) {
        REFERENCE_TIME start = 0, stop = 0;
        origin_ = sample->GetTime(&start, &stop) >= 0 ? start : 0;
        if (!encoder_.Open(sink_.get(), {format, duration, kQuality, kQueueFrames})) {
            Fail();
            return S_FALSE;
        }
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    long length = sample->GetActualDataLength();
    if (length <= 0 || static_cast<size_t>(length) < FrameSize(format)) return S_OK;  // short frame skipped
    if (!encoder_.Push(data, static_cast<size_t>(length), FrameNumberOf(sample, origin_, duration))) {
        Fail();
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace tarnelo
