/*
 * Registers each listed module's classes in turn: the device enumerator, the graph classes, the
 * standard filters, the virtual camera, the V4L2 cameras and the camera pages.
 */
#include "entry/platform_classes.h"

#include "devices/pages/camera_pages.h"
#include "devices/v4l2/v4l2_camera_list.h"
#include "devices/virtual/virtual_camera.h"
#include "dshow/device_enumerator.h"
#include "dshow/filters/standard_filters.h"
#include "dshow/graph/graph_classes.h"

namespace tarnelo {

void RegisterPlatformClasses() {
    // One call per module; add yours.
    RegisterDeviceEnumerator();
    RegisterGraphClasses();
    RegisterStandardFilters();
    RegisterVirtualCamera();
    RegisterV4l2Cameras();
    RegisterCameraPages();
}

}  // namespace tarnelo
