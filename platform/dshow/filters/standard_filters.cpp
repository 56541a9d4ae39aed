/*
 * Binds each standard filter class to its CLSID through RegisterComObjectClass, one call per
 * class, with no other work.
 */
#include "dshow/filters/standard_filters.h"

#include "com/class_registry.h"
#include "dshow/filters/avi_mux.h"
#include "dshow/filters/colour_converter.h"
#include "dshow/filters/decoder_filters.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/mpeg2_encoder_filter.h"
#include "dshow/filters/sample_grabber.h"
#include "dshow/filters/smart_tee.h"
#include "dshow/filters/video_renderer.h"
#include "dshow/platform_clsids.h"

namespace tarnelo {

// Nine registrations, and a CLSID's name need not match its class: CLSID_Colour gets
// ColourConverter, CLSID_AviDest gets AviMux and CLSID_MjpegDec gets MjpegDecoder.
void RegisterStandardFilters() {
    RegisterComObjectClass<SampleGrabber>(CLSID_SampleGrabber);
    RegisterComObjectClass<SmartTee>(CLSID_SmartTee);
    RegisterComObjectClass<VideoRenderer>(CLSID_VideoRenderer);
    RegisterComObjectClass<ColourConverter>(CLSID_Colour);
    RegisterComObjectClass<MjpegDecoder>(CLSID_MjpegDec);
    RegisterComObjectClass<H264Decoder>(CLSID_TarneloH264Decoder);
    RegisterComObjectClass<AviMux>(CLSID_AviDest);
    RegisterComObjectClass<FileWriter>(CLSID_FileWriter);
    RegisterComObjectClass<Mpeg2EncoderFilter>(CLSID_TarneloMpeg2Encoder);
}

}  // namespace tarnelo
