#include "dshow/filters/colour_converter.h"

#include "dshow/base/media_sample.h"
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
    auto* deferred = dynamic_cast<MediaSample*>(out);
    if (!deferred)
        return ConvertSample(converter_, "colour converter", input()->mediaType().get(), in,
                             output()->mediaType().get(), out);
    // The conversion waits for the first read of the frame: a grabber that keeps the latest frame for
    // snapshots reads hardly any. Everything that can fail is checked now, so the frame is dropped here as
    // ConvertSample would drop it; the input sample is held (not copied) until then.
    FrameFormat from, to;
    if (!ReadVideoFormat(input()->mediaType().get(), &from) || !ReadVideoFormat(output()->mediaType().get(), &to))
        return VFW_E_NOT_CONNECTED;
    const size_t need = FrameSize(to);
    if (static_cast<size_t>(out->GetSize()) < need) {
        TLOG_ERROR("filters", "colour converter: output buffer of %ld bytes, frame needs %zu", out->GetSize(), need);
        return VFW_E_BUFFER_OVERFLOW;
    }
    BYTE* src = nullptr;
    const long length = in->GetActualDataLength();
    if (FAILED(in->GetPointer(&src)) || !src) return E_POINTER;
    if (!FrameConverter::CanConvert(from, to) || length <= 0 || static_cast<size_t>(length) < FrameSize(from))
        return S_FALSE;
    out->SetActualDataLength(static_cast<long>(need));
    deferred->FillOnFirstAccess([held = ComPtr<IMediaSample>(in), from, to, src, length](uint8_t* dst) {
        FrameConverter converter;  // its own scratch: the reader's thread is not the stream's
        converter.Convert(from, src, static_cast<size_t>(length), to, dst);
    });
    return S_OK;
}

}  // namespace tarnelo
