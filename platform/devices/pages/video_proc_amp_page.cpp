/*
 * Gives the Video Proc Amp page its controls. When the object has IAMVideoProcAmp, it returns a
 * PropertySetSource over it with a fixed table of ten properties and their names and row kinds.
 */
#include "devices/pages/video_proc_amp_page.h"

#include "devices/extended_properties.h"

namespace tarnelo {

std::unique_ptr<ControlSource> VideoProcAmpPage::SourceFor(IUnknown* object) {
    // An object without IAMVideoProcAmp yields null, which means the page has nothing to show for
    // it.
    ComPtr<IAMVideoProcAmp> amp = ComPtr<IUnknown>(object).as<IAMVideoProcAmp>();
    if (!amp) return nullptr;
    using Kind = ControlInfo::Kind;
    // Power line frequency is the only list row. Which of these properties become rows depends on
    // the ranges the filter reports.
    return std::make_unique<PropertySetSource<IAMVideoProcAmp>>(
        std::move(amp), std::vector<PropertySetSource<IAMVideoProcAmp>::Property>{
                            {VideoProcAmp_Brightness, TEXT("Brightness"), Kind::Integer},
                            {VideoProcAmp_Contrast, TEXT("Contrast"), Kind::Integer},
                            {VideoProcAmp_Hue, TEXT("Hue"), Kind::Integer},
                            {VideoProcAmp_Saturation, TEXT("Saturation"), Kind::Integer},
                            {VideoProcAmp_Sharpness, TEXT("Sharpness"), Kind::Integer},
                            {VideoProcAmp_Gamma, TEXT("Gamma"), Kind::Integer},
                            {VideoProcAmp_WhiteBalance, TEXT("White Balance"), Kind::Integer},
                            {VideoProcAmp_BacklightCompensation, TEXT("Backlight Comp."), Kind::Integer},
                            {VideoProcAmp_Gain, TEXT("Gain"), Kind::Integer},
                            {kVideoProcAmpPowerLineFrequency, TEXT("PowerLine Frequency"), Kind::Menu},
                        });
}

}  // namespace tarnelo
