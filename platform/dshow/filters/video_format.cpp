/*
 * Helpers the video filters share: they read a VIDEOINFOHEADER type into a FrameFormat, build a
 * type back from one, number a sample by its start time, and convert one sample's frame into
 * another. ConvertSample reads both of its types through ReadVideoFormat before it converts.
 */
#include "dshow/filters/video_format.h"

#include "log.h"
#include "media/frame_converter.h"

namespace tarnelo {

bool ReadVideoFormat(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* frameDuration) {
    // The cbFormat check keeps the cast below from reading past a short format block.
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
        type.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    FrameFormat f = FrameFormatOf(type.subtype, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
    if (!IsValidFrameFormat(f)) return false;
    *frame = f;
    if (frameDuration) *frameDuration = vih->AvgTimePerFrame;
    return true;
}

MediaType VideoTypeFor(const FrameFormat& frame, REFERENCE_TIME frameDuration) {
    bool rgb = frame.pixels == PixelFormat::Rgb24 || frame.pixels == PixelFormat::Rgb32;
    // Top-down RGB gets a negative height, as VIDEOINFOHEADER expects, while YUV heights stay
    // positive; 640x480 top-down RGB32 gives -480.
    LONG height = rgb && !frame.bottomUp ? -frame.height : frame.height;
    return MediaType::Video(SubtypeOfPixelFormat(frame.pixels), frame.width, height, frameDuration);
}

int64_t FrameNumberOf(IMediaSample* sample, REFERENCE_TIME origin, REFERENCE_TIME frameDuration) {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if ((hr != S_OK && hr != VFW_S_NO_STOP_TIME) || frameDuration <= 0) return -1;
    REFERENCE_TIME since = start - origin;
    // A sample that starts before origin counts as frame 0.
    if (since < 0) return 0;
    // Rounds to the nearest frame: at 333333 per frame, start 450000 gives (450000 + 166666) /
    // 333333 = 1.
    return (since + frameDuration / 2) / frameDuration;
}

HRESULT ConvertSample(FrameConverter& converter, const char* who, const AM_MEDIA_TYPE& inType, IMediaSample* in,
                      const AM_MEDIA_TYPE& outType, IMediaSample* out) {
    FrameFormat from, to;
    if (!ReadVideoFormat(inType, &from) || !ReadVideoFormat(outType, &to)) return VFW_E_NOT_CONNECTED;
    BYTE *src = nullptr, *dst = nullptr;
    if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_POINTER;
    const size_t need = FrameSize(to);
    // An output buffer too small for a whole target frame is an error, not a dropped frame.
    if (static_cast<size_t>(out->GetSize()) < need) {
        TLOG_ERROR("filters", "%s: output buffer of %ld bytes, frame needs %zu", who, out->GetSize(), need);
        return VFW_E_BUFFER_OVERFLOW;
    }
    long length = in->GetActualDataLength();
    // Empty input or a failed conversion gives S_FALSE and leaves the output length unset.
    if (length <= 0 || !converter.Convert(from, src, static_cast<size_t>(length), to, dst)) return S_FALSE;
    out->SetActualDataLength(static_cast<long>(need));
    return S_OK;
}

}  // namespace tarnelo
