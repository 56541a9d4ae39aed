#include "dshow/filters/decoder_filters.h"

#include <iterator>

#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"
#include "media/sink_io.h"

namespace tarnelo {
namespace {

// The first is what a video renderer shows without converting again: decoded once, straight into it.
// The grabber's bottom-up RGB24 comes next.
const FrameFormat kOutputs[] = {{PixelFormat::Rgb32, 0, 0, false},
                                {PixelFormat::Rgb24, 0, 0, true},
                                {PixelFormat::Yuy2, 0, 0, false},
                                {PixelFormat::I420, 0, 0, false}};

}  // namespace

VideoDecoder::VideoDecoder(REFCLSID clsid, PixelFormat input, const char* name)
    : TransformFilter(clsid), input_(input), name_(name) {}

MjpegDecoder::MjpegDecoder() : VideoDecoder(CLSID_MjpegDec, PixelFormat::Mjpeg, "MJPEG decoder") {}

H264Decoder::H264Decoder() : VideoDecoder(CLSID_TarneloH264Decoder, PixelFormat::H264, "H.264 decoder") {
    // libavcodec's complaints about broken frames go to our log, quiet by default.
    RouteFfmpegLog();
}

HRESULT VideoDecoder::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    return ReadVideoFormat(type, &f) && f.pixels == input_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool VideoDecoder::GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) {
    FrameFormat in;
    REFERENCE_TIME duration = 0;
    if (!ReadVideoFormat(input, &in, &duration) || index < 0 || index >= static_cast<int>(std::size(kOutputs)))
        return false;
    FrameFormat out{kOutputs[index].pixels, in.width, in.height, kOutputs[index].bottomUp};
    // I420 needs even sizes; past it the list goes on.
    if (!IsValidFrameFormat(out)) return GetOutputType(input, index + 1, type);
    *type = VideoTypeFor(out, duration);
    return true;
}

HRESULT VideoDecoder::CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    FrameFormat in, out;
    if (!ReadVideoFormat(input, &in) || !ReadVideoFormat(output, &out) || in.pixels != input_)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return FrameConverter::CanConvert(in, out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoDecoder::Transform(IMediaSample* in, IMediaSample* out) {
    return ConvertSample(converter_, name_, input()->mediaType().get(), in, output()->mediaType().get(), out);
}

}  // namespace tarnelo
