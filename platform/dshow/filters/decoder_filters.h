// The decoders intelligent connect puts after a camera that sends compressed frames: MJPEG (CLSID_MjpegDec,
// libjpeg-turbo) and H.264 (libavcodec). Compressed frames in; top-down RGB32 (first), bottom-up RGB24, YUY2
// or I420 out, at the same size and rate.
#ifndef TARNELO_DSHOW_FILTERS_DECODER_FILTERS_H
#define TARNELO_DSHOW_FILTERS_DECODER_FILTERS_H

#include "dshow/base/transform_filter.h"
#include "media/frame_converter.h"

namespace tarnelo {

class VideoDecoder : public TransformFilter {
public:
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) override;
    // Streaming thread. A frame that does not decode is dropped.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

protected:
    VideoDecoder(REFCLSID clsid, PixelFormat input, const char* name);

private:
    const PixelFormat input_;
    const char* const name_;
    FrameConverter converter_;
};

class MjpegDecoder final : public VideoDecoder {
public:
    MjpegDecoder();
};

// Frames must come in order from the first key frame: one decoder per stream.
class H264Decoder final : public VideoDecoder {
public:
    H264Decoder();
};

}  // namespace tarnelo

#endif
