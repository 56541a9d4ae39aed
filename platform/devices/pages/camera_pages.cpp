/*
 * Registers each settings page class under its class ID so a page can be created from its CLSID.
 */
#include "devices/pages/camera_pages.h"

#include "com/class_registry.h"
#include "devices/pages/camera_control_page.h"
#include "devices/pages/device_controls_page.h"
#include "devices/pages/stream_format_page.h"
#include "devices/pages/video_proc_amp_page.h"
#include "dshow/platform_clsids.h"

namespace tarnelo {

void RegisterCameraPages() {
    RegisterComObjectClass<VideoProcAmpPage>(CLSID_TarneloImagePropertyPage);
    RegisterComObjectClass<StreamFormatPage>(CLSID_TarneloStreamFormatPropertyPage);
    RegisterComObjectClass<CameraControlPage>(CLSID_TarneloCameraControlPropertyPage);
    RegisterComObjectClass<DeviceControlsPage>(CLSID_TarneloDeviceControlsPropertyPage);
}

}  // namespace tarnelo
