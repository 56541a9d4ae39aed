// The MJPEG decompressor (CLSID_MjpegDec): MJPG in; top-down RGB32 (first), bottom-up RGB24, YUY2 or I420
// out, at the same size and rate. Decoding by libjpeg-turbo.
#ifndef TARNELO_DSHOW_FILTERS_MJPEG_DECODER_H
#define TARNELO_DSHOW_FILTERS_MJPEG_DECODER_H

#include "dshow/base/transform_filter.h"
#include "media/frame_converter.h"

namespace tarnelo {

class MjpegDecoder final : public TransformFilter {
public:
    MjpegDecoder();

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) override;
    // Streaming thread. A frame that does not decode is dropped.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    FrameConverter converter_;
};

}  // namespace tarnelo

#endif
