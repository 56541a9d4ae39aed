/*
 * Builds the AVI multiplexer on the recording base and accepts any input type that ReadVideoFormat
 * can read.
 */
#include "dshow/filters/avi_mux.h"

#include "dshow/filters/video_format.h"

namespace tarnelo {

AviMux::AviMux() : RecordingFilter(CLSID_AviDest, {u"Input 01", u"AVI Out", "avimux", "AVI"}, MEDIASUBTYPE_Avi) {}

HRESULT AviMux::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    return ReadVideoFormat(type, &f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace tarnelo
