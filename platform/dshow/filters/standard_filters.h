// The platform's standard filters join the class registry through this one call.
#ifndef TARNELO_DSHOW_FILTERS_STANDARD_FILTERS_H
#define TARNELO_DSHOW_FILTERS_STANDARD_FILTERS_H

namespace tarnelo {

// Registers CLSID_SampleGrabber, CLSID_SmartTee, CLSID_VideoRenderer, CLSID_Colour, CLSID_MjpegDec,
// CLSID_TarneloH264Decoder, CLSID_AviDest, CLSID_FileWriter and CLSID_TarneloMpeg2Encoder.
void RegisterStandardFilters();

}  // namespace tarnelo

#endif
