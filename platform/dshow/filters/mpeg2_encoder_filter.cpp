/*
 * Plugs an MPEG-2 engine into RecordingFilter and decides which video inputs it takes.
 */
#include "dshow/filters/mpeg2_encoder_filter.h"

#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"

namespace tarnelo {
namespace {

// Needs one of four pixel formats and an even width and height: 640×480 passes, 641×480 is
// refused.
bool Encodable(const FrameFormat& f) {
    bool pixels = f.pixels == PixelFormat::Yuy2 || f.pixels == PixelFormat::Rgb24 || f.pixels == PixelFormat::Rgb32 ||
                  f.pixels == PixelFormat::I420;
    return pixels && f.width % 2 == 0 && f.height % 2 == 0;
}

}  // namespace

Mpeg2EncoderFilter::Mpeg2EncoderFilter()
    : RecordingFilter(CLSID_TarneloMpeg2Encoder, {u"Input", u"Output", "mpeg2enc", "MPEG"},
                      MEDIASUBTYPE_MPEG2_PROGRAM) {}

HRESULT Mpeg2EncoderFilter::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    return ReadVideoFormat(type, &f) && Encodable(f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// What it takes, without a size: the upstream pin brings the format.
bool Mpeg2EncoderFilter::InputType(int index, MediaType* type) {
    static const GUID* const kSubtypes[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_RGB24};
    // Indexes 0 to 2 give YUY2, I420 and RGB24 in that order; RGB32 passes CheckInputType but is
    // not offered here.
    if (index < 0 || index >= 3) return false;
    MediaType t;
    t.ptr()->majortype = MEDIATYPE_Video;
    t.ptr()->subtype = *kSubtypes[index];
    t.ptr()->formattype = FORMAT_VideoInfo;
    *type = std::move(t);
    return true;
}

}  // namespace tarnelo
