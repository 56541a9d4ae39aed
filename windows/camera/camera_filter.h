// The virtual camera as a DirectShow capture filter on the real headers: one output pin "Capture"
// (PIN_CATEGORY_CAPTURE through IKsPropertySet) with IAMStreamConfig, streaming the platform's test pattern
// at the virtual camera's sizes and frame durations in YUY2 and RGB24, paced by the system's clock.
#ifndef TARNELO_WINDOWS_CAMERA_CAMERA_FILTER_H
#define TARNELO_WINDOWS_CAMERA_CAMERA_FILTER_H

#include <windows.h>
#include <dshow.h>

namespace tarnelo {

// The device's name, as the video input category lists it.
inline constexpr WCHAR kCameraName[] = L"KRV-M482CAM";

// Any thread. A new camera filter's interface riid in *ppv (one reference).
HRESULT CreateCameraFilter(REFIID riid, void** ppv);

// Objects of this module alive now, for DllCanUnloadNow.
LONG LiveCameraObjects();
void CountCameraObject(bool born);

}  // namespace tarnelo

#endif
