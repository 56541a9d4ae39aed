// The AVI multiplexer (CLSID_AviDest): one video input, one MEDIATYPE_Stream / MEDIASUBTYPE_Avi output
// that goes to a file writer. Frames are stored as they arrive (raw or MJPEG) by the AVI writer engine,
// placed in time by their sample times so the file keeps the camera's rate; the file is finished on Stop.
#ifndef TARNELO_DSHOW_FILTERS_AVI_MUX_H
#define TARNELO_DSHOW_FILTERS_AVI_MUX_H

#include <memory>

#include "dshow/base/base_filter.h"
#include "dshow/filters/stream_output_pin.h"
#include "media/avi_writer.h"

namespace tarnelo {

class AviMux final : public BaseFilter {
public:
    AviMux();

    // Streaming thread, stream lock held.
    HRESULT Receive(IMediaSample* sample);
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type);

    // Frames written into the current (or last) file.
    int64_t framesWritten() const { return writer_.framesWritten(); }

protected:
    HRESULT OnActive() override;
    void OnInactive() override;

private:
    BasePin* input_;
    StreamOutputPin* output_;
    std::unique_ptr<WriterByteSink> sink_;
    AviWriter writer_;
    bool failed_ = false;
    REFERENCE_TIME origin_ = 0;
};

}  // namespace tarnelo

#endif
