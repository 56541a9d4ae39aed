// The "Device Controls" page: every control of the camera that "Video Proc Amp" and "Camera Control" do not
// show, under the driver's own names, in the driver's order: integers as edits with their range, booleans
// as check boxes, menus as lists, buttons as buttons. A control the driver reports inactive or read-only
// is disabled.
#ifndef TARNELO_PLATFORM_DEVICES_DEVICE_CONTROLS_PAGE_H
#define TARNELO_PLATFORM_DEVICES_DEVICE_CONTROLS_PAGE_H

#include "devices/pages/control_page.h"

namespace tarnelo {

class DeviceControlsPage final : public ControlPage {
public:
    DeviceControlsPage() : ControlPage(u"Device Controls") {}

protected:
    std::unique_ptr<ControlSource> SourceFor(IUnknown* object) override;
};

}  // namespace tarnelo

#endif
