// The AVI multiplexer (CLSID_AviDest): one video input, one MEDIATYPE_Stream / MEDIASUBTYPE_Avi output
// that goes to a file writer. Frames are stored as they arrive (raw or MJPEG) by the AVI writer engine,
// placed in time by their sample times so the file keeps the camera's rate; the file is finished on Stop.
// When the file can take no more (a write failed, or the disk is nearly full), the mux finishes it with
// the frames it holds at once (or removes it when it holds none), takes no more samples (S_FALSE), and
// tells the graph once: EC_ERRORABORT with HRESULT_FROM_WIN32 of the reason (ERROR_DISK_FULL, ...).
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
    // Streaming thread, or the graph thread at Stop.
    void Fail();

    BasePin* input_;
    StreamOutputPin* output_;
    std::unique_ptr<WriterByteSink> sink_;
    AviWriter writer_;
    bool failed_ = false;
    REFERENCE_TIME origin_ = 0;
};

}  // namespace tarnelo

#endif
