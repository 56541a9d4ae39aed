// The encoder search: the first filter of the media encoder category that offers a video media type on
// any of its pins.
#include "camera/camera_context.h"
#include "camera/media_type_blocks.h"

// Whether the pin offers a video type. A pin whose types cannot be enumerated offers none.
static bool PinOffersVideo(IPin* pin) {
    IEnumMediaTypes* types = NULL;
    AM_MEDIA_TYPE* type = NULL;
    bool video = false;
    if (pin->EnumMediaTypes(&types) != S_OK || types == NULL) {
        if (types != NULL) types->Release();
        return false;
    }
    types->Reset();
    while (!video && types->Next(1, &type, NULL) == S_OK) {
        if (type == NULL) continue;
        if (IsEqualGUID(type->majortype, MEDIATYPE_Video)) video = true;
        FreeHandedOutMediaType(type);
        type = NULL;
    }
    types->Release();
    return video;
}

// Whether any pin of the filter, of either direction, offers a video type. A filter whose pins cannot be
// enumerated offers none, and the search goes on with the next encoder.
static bool FilterOffersVideo(IBaseFilter* filter) {
    IEnumPins* pins = NULL;
    IPin* pin = NULL;
    bool video = false;
    if (filter->EnumPins(&pins) != S_OK || pins == NULL) {
        if (pins != NULL) pins->Release();
        return false;
    }
    pins->Reset();
    while (!video && pins->Next(1, &pin, NULL) == S_OK) {
        if (pin == NULL) continue;
        video = PinOffersVideo(pin);
        pin->Release();
        pin = NULL;
    }
    pins->Release();
    return video;
}

bool FindVideoEncoder(IBaseFilter** encoder) {
    ICreateDevEnum* deviceEnumerator = NULL;
    IEnumMoniker* encoders = NULL;
    IMoniker* moniker = NULL;
    bool found = false;

    if (CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                         (void**)&deviceEnumerator) != S_OK ||
        deviceEnumerator == NULL) {
        if (deviceEnumerator != NULL) deviceEnumerator->Release();
        return false;
    }
    deviceEnumerator->CreateClassEnumerator(CLSID_MediaEncoderCategory, &encoders, 0);
    if (encoders == NULL) {
        deviceEnumerator->Release();
        return false;
    }

    encoders->Reset();
    while (!found && encoders->Next(1, &moniker, NULL) == S_OK) {
        if (moniker == NULL) continue;
        IBaseFilter* filter = NULL;
        HRESULT bound = moniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void**)&filter);
        moniker->Release();
        moniker = NULL;
        if (bound != S_OK || filter == NULL) {
            // An encoder that cannot be loaded is passed over: a later one may serve.
            if (filter != NULL) filter->Release();
            continue;
        }
        if (FilterOffersVideo(filter)) {
            *encoder = filter;
            found = true;
        } else {
            filter->Release();
        }
    }
    encoders->Release();
    encoders = NULL;
    deviceEnumerator->Release();
    deviceEnumerator = NULL;
    return found;
}
