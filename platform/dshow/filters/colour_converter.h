// The colour space converter (CLSID_Colour): YUY2, RGB24, RGB32 or I420 in; RGB24 (first) or RGB32 out,
// bottom-up, at the same size and rate. Conversion by libyuv.
#ifndef TARNELO_DSHOW_FILTERS_COLOUR_CONVERTER_H
#define TARNELO_DSHOW_FILTERS_COLOUR_CONVERTER_H

#include "dshow/base/transform_filter.h"
#include "media/frame_converter.h"

namespace tarnelo {

class ColourConverter final : public TransformFilter {
public:
    ColourConverter();

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) override;
    // Streaming thread. Our own samples are converted when first read (see FillOnFirstAccess).
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    bool FillsOutputWhenRead() const override { return true; }

private:
    FrameConverter converter_;
};

}  // namespace tarnelo

#endif
