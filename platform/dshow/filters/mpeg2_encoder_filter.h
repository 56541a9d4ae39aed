// The MPEG-2 video encoder of the encoder category (CLSID_TarneloMpeg2Encoder, "MPEG-2 Video Encoder"):
// a YUY2, RGB24, RGB32 or I420 video input and a MEDIATYPE_Stream / MEDIASUBTYPE_MPEG2_PROGRAM output to a
// file writer. Both pins list their types before any connection. Encoding runs on the engine's own thread;
// Stop drains it and finishes the program stream; see RecordingFilter for the file's life and its failures.
#ifndef TARNELO_DSHOW_FILTERS_MPEG2_ENCODER_FILTER_H
#define TARNELO_DSHOW_FILTERS_MPEG2_ENCODER_FILTER_H

#include "dshow/filters/recording_filter.h"
#include "media/mpeg2_encoder.h"

namespace tarnelo {

class Mpeg2EncoderFilter final : public RecordingFilter {
public:
    // The fixed quantiser it encodes with: good quality at a size a camera recording can bear.
    static constexpr int kQuality = 4;
    // Frames that wait for the encoder's thread.
    static constexpr int kQueueFrames = 8;

    Mpeg2EncoderFilter();

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool InputType(int index, MediaType* type) override;

    int64_t framesEncoded() const { return encoder_.framesPushed(); }

protected:
    // The frame queue is made before the stream, not on the streaming thread's first frames.
    void PrepareFile(const FrameFormat& input) override { encoder_.Reserve(input, kQueueFrames); }
    bool OpenFile(ByteSink* sink, const FrameFormat& format, REFERENCE_TIME frameDuration) override {
        return encoder_.Open(sink, {format, frameDuration, kQuality, kQueueFrames});
    }
    bool FileIsOpen() const override { return encoder_.isOpen(); }
    bool WriteFrame(const BYTE* data, size_t size, int64_t frameNumber) override {
        return encoder_.Push(data, size, frameNumber);
    }
    bool CloseFile() override { return encoder_.Close(); }
    void ReleaseFile() override { encoder_.Unreserve(); }
    int64_t FramesKept() const override { return encoder_.framesPushed(); }

private:
    Mpeg2Encoder encoder_;
};

}  // namespace tarnelo

#endif
