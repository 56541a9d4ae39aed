// The AVI multiplexer (CLSID_AviDest): one video input, one MEDIATYPE_Stream / MEDIASUBTYPE_Avi output
// that goes to a file writer. Frames are stored as they arrive (raw or compressed) by the AVI writer
// engine, placed in time by their sample times so the file keeps the camera's rate; see RecordingFilter
// for the file's life and its failures.
#ifndef TARNELO_DSHOW_FILTERS_AVI_MUX_H
#define TARNELO_DSHOW_FILTERS_AVI_MUX_H

#include "dshow/filters/recording_filter.h"
#include "media/avi_writer.h"

namespace tarnelo {

class AviMux final : public RecordingFilter {
public:
    AviMux();

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;

    // Frames written into the current (or last) file.
    int64_t framesWritten() const { return writer_.framesWritten(); }

protected:
    bool OpenFile(ByteSink* sink, const FrameFormat& format, REFERENCE_TIME frameDuration) override {
        return writer_.Open(sink, format, frameDuration);
    }
    bool FileIsOpen() const override { return writer_.isOpen(); }
    bool WriteFrame(const BYTE* data, size_t size, int64_t frameNumber) override {
        return writer_.WriteFrame(data, size, frameNumber);
    }
    bool CloseFile() override { return writer_.Close(); }
    int64_t FramesKept() const override { return writer_.framesInFile(); }

private:
    AviWriter writer_;
};

}  // namespace tarnelo

#endif
