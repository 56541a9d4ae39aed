// The MPEG-2 video encoder of the encoder category (CLSID_TarneloMpeg2Encoder, "MPEG-2 Video Encoder"):
// a YUY2, RGB24, RGB32 or I420 video input and a MEDIATYPE_Stream / MEDIASUBTYPE_MPEG2_PROGRAM output to a
// file writer. Both pins list their types before any connection. Encoding runs on the engine's own thread;
// Stop drains it and finishes the program stream. When the file can take no more (a write failed, or the
// disk is nearly full), the filter finishes the stream at once (or removes the file when it holds nothing),
// takes no more samples (S_FALSE), and tells the graph once: EC_ERRORABORT with HRESULT_FROM_WIN32 of the
// reason.
#ifndef TARNELO_DSHOW_FILTERS_MPEG2_ENCODER_FILTER_H
#define TARNELO_DSHOW_FILTERS_MPEG2_ENCODER_FILTER_H

#include <memory>

#include "dshow/base/base_filter.h"
#include "dshow/filters/stream_output_pin.h"
#include "media/mpeg2_encoder.h"

namespace tarnelo {

class Mpeg2EncoderFilter final : public BaseFilter {
public:
    // The fixed quantiser it encodes with: good quality at a size a camera recording can bear.
    static constexpr int kQuality = 4;

    Mpeg2EncoderFilter();

    // Streaming thread, stream lock held.
    HRESULT Receive(IMediaSample* sample);
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type);

    int64_t framesEncoded() const { return encoder_.framesPushed(); }

protected:
    HRESULT OnActive() override;
    void OnInactive() override;

private:
    // Streaming thread, or the graph thread at Stop.
    void Fail();

    BasePin* input_;
    StreamOutputPin* output_;
    std::unique_ptr<WriterByteSink> sink_;
    Mpeg2Encoder encoder_;
    bool failed_ = false;
    REFERENCE_TIME origin_ = 0;
};

}  // namespace tarnelo

#endif
