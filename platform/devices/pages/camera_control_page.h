// The "Camera Control" page over a filter's IAMCameraControl: zoom, focus (with auto focus), exposure (with
// its automatic mode), iris, pan, tilt, roll and low-light compensation, as far as the filter reports a
// range for them.
#ifndef TARNELO_PLATFORM_DEVICES_CAMERA_CONTROL_PAGE_H
#define TARNELO_PLATFORM_DEVICES_CAMERA_CONTROL_PAGE_H

#include "devices/pages/control_page.h"

namespace tarnelo {

class CameraControlPage final : public ControlPage {
public:
    CameraControlPage() : ControlPage(u"Camera Control") {}

protected:
    std::unique_ptr<ControlSource> SourceFor(IUnknown* object) override;
};

}  // namespace tarnelo

#endif
