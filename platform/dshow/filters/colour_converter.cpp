#include "dshow/filters/colour_converter.h"

#include "dshow/filters/video_format.h"
#include "log.h"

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
    FrameFormat from, to;
    if (!ReadVideoFormat(input()->mediaType().get(), &from) || !ReadVideoFormat(output()->mediaType().get(), &to))
        return VFW_E_NOT_CONNECTED;
    BYTE *src = nullptr, *dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
    const size_t need = FrameSize(to);
    if (static_cast<size_t>(out->GetSize()) < need) {
        TLOG_ERROR("filters", "colour converter: output buffer of %ld bytes, frame needs %zu", out->GetSize(), need);
        return VFW_E_BUFFER_OVERFLOW;
    }
    long length = in->GetActualDataLength();
    if (!converter_.Convert(from, src, length > 0 ? static_cast<size_t>(length) : 0, to, dst))
        return S_FALSE;  // a broken frame is dropped; the stream goes on
    out->SetActualDataLength(static_cast<long>(need));
    return S_OK;
}

}  // namespace tarnelo
