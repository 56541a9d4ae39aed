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

}  // namespace tarnelo

#endif
