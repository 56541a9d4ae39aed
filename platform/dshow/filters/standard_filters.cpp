#include "dshow/filters/standard_filters.h"

#include "com/class_registry.h"
#include "dshow/filters/avi_mux.h"
#include "dshow/filters/colour_converter.h"
#include "dshow/filters/decoder_filters.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/mpeg2_encoder_filter.h"
#include "dshow/platform_clsids.h"

namespace tarnelo {
namespace {

template <class T>
HRESULT Create(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<T> object = MakeComObject<T>();
    return object->QueryInterface(riid, ppv);
}

}  // namespace

void RegisterStandardFilters() {
    RegisterComClass(CLSID_Colour, &Create<ColourConverter>);
    RegisterComClass(CLSID_MjpegDec, &Create<MjpegDecoder>);
    RegisterComClass(CLSID_TarneloH264Decoder, &Create<H264Decoder>);
    RegisterComClass(CLSID_AviDest, &Create<AviMux>);
    RegisterComClass(CLSID_FileWriter, &Create<FileWriter>);
    RegisterComClass(CLSID_TarneloMpeg2Encoder, &Create<Mpeg2EncoderFilter>);
}

}  // namespace tarnelo
