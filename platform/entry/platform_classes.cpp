#include "entry/platform_classes.h"

#include "devices/pages/camera_pages.h"
#include "devices/v4l2/v4l2_camera_list.h"
#include "devices/virtual/virtual_camera.h"
#include "dshow/device_enumerator.h"
#include "dshow/engine_classes.h"
#include "dshow/filters/standard_filters.h"

namespace tarnelo {

void RegisterPlatformClasses() {
    // One call per module; add yours.
    RegisterDeviceEnumerator();
    RegisterEngineClasses();
    RegisterStandardFilters();
    RegisterVirtualCamera();
    RegisterV4l2Cameras();
    RegisterCameraPages();
}

}  // namespace tarnelo
