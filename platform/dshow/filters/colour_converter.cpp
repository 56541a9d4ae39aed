#include "dshow/filters/colour_converter.h"

#include "dshow/filters/video_format.h"

namespace tarnelo {
namespace {

bool IsInput(PixelFormat p) {
    return p == PixelFormat::Yuy2 || p == PixelFormat::Rgb24 || p == PixelFormat::Rgb32 || p == PixelFormat::I420;
}
bool IsOutput(PixelFormat p) { return p == PixelFormat::Rgb24 || p == PixelFormat::Rgb32; }

}  // namespace

ColourConverter::ColourConverter() : TransformFilter(CLSID_Colour) {}

HRESULT ColourConverter::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    return ReadVideoFormat(type, &f) && IsInput(f.pixels) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool ColourConverter::GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) {
    FrameFormat in;
    REFERENCE_TIME duration = 0;
    if (!ReadVideoFormat(input, &in, &duration) || index < 0 || index > 1) return false;
    FrameFormat out{index == 0 ? PixelFormat::Rgb24 : PixelFormat::Rgb32, in.width, in.height, true};
    *type = VideoTypeFor(out, duration);
    return true;
}

HRESULT ColourConverter::CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    // Top-down RGB is fine too, when the downstream filter asks for it.
    FrameFormat in, out;
    if (!ReadVideoFormat(input, &in) || !ReadVideoFormat(output, &out)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsInput(in.pixels) || !IsOutput(out.pixels)) return VFW_E_TYPE_NOT_ACCEPTED;
    return FrameConverter::CanConvert(in, out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ColourConverter::Transform(IMediaSample* in, IMediaSample* out) {
    return ConvertSample(converter_, "colour converter", input()->mediaType().get(), in, output()->mediaType().get(),
                         out);
}

}  // namespace tarnelo
