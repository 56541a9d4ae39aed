/*
 * Builds the Camera Control page's control source: the filter's IAMCameraControl paired with a
 * fixed table of properties, their shown names and kinds.
 */
#include "devices/pages/camera_control_page.h"

#include "devices/extended_properties.h"

namespace tarnelo {

// Returns null when the object has no IAMCameraControl, which AttachObjects reports as
// E_NOINTERFACE. The table's order becomes the row order, minus properties that report no manual
// range. Low-light compensation is the only boolean.
std::unique_ptr<ControlSource> CameraControlPage::SourceFor(IUnknown* object) {
    ComPtr<IAMCameraControl> control = ComPtr<IUnknown>(object).as<IAMCameraControl>();
    if (!control) return nullptr;
    using Kind = ControlInfo::Kind;
    return std::make_unique<PropertySetSource<IAMCameraControl>>(
        std::move(control), std::vector<PropertySetSource<IAMCameraControl>::Property>{
                                {CameraControl_Zoom, u"Zoom", Kind::Integer},
                                {CameraControl_Focus, u"Focus", Kind::Integer},
                                {CameraControl_Exposure, u"Exposure", Kind::Integer},
                                {CameraControl_Iris, u"Iris", Kind::Integer},
                                {CameraControl_Pan, u"Pan", Kind::Integer},
                                {CameraControl_Tilt, u"Tilt", Kind::Integer},
                                {CameraControl_Roll, u"Roll", Kind::Integer},
                                {kCameraControlLowLightCompensation, u"Low Light Compensation", Kind::Boolean},
                            });
}

}  // namespace tarnelo
