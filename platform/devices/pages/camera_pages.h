// The cameras' own settings pages: "Video Proc Amp" over a filter's IAMVideoProcAmp
// (CLSID_TarneloImagePropertyPage), "Camera Control" over its IAMCameraControl
// (CLSID_TarneloCameraControlPropertyPage), "Device Controls" over the driver's other controls
// (CLSID_TarneloDeviceControlsPropertyPage) and "Stream Format" over a pin's IAMStreamConfig
// (CLSID_TarneloStreamFormatPropertyPage).
#ifndef TARNELO_PLATFORM_DEVICES_CAMERA_PAGES_H
#define TARNELO_PLATFORM_DEVICES_CAMERA_PAGES_H

#include <olectl.h>

namespace tarnelo {

// Any thread. Registers the page classes.
void RegisterCameraPages();

// Any thread. Fills an ISpecifyPropertyPages list with one page class (task memory for the caller).
inline HRESULT ListOnePage(CAUUID* pages, REFCLSID page) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = page;
    pages->cElems = 1;
    return S_OK;
}

}  // namespace tarnelo

#endif
