/*
 * Builds the control source for the Video Proc Amp page: if the object offers IAMVideoProcAmp, it
 * returns a PropertySetSource over a fixed list of properties, each with its label and kind;
 * otherwise it returns null.
 */
#include "devices/video_proc_amp_page.h"

#include "devices/extended_properties.h"

namespace tarnelo {

std::unique_ptr<ControlSource> VideoProcAmpPage::SourceFor(IUnknown* object) {
    // An object without IAMVideoProcAmp gets no source from this page.
    ComPtr<IAMVideoProcAmp> amp = ComPtr<IUnknown>(object).as<IAMVideoProcAmp>();
    if (!amp) return nullptr;
    using Kind = ControlInfo::Kind;
    return std::make_unique<PropertySetSource<IAMVideoProcAmp>>(
        std::move(amp), std::vector<PropertySetSource<IAMVideoProcAmp>::Property>{
                            {VideoProcAmp_Brightness, u"Brightness", Kind::Integer},
                            {VideoProcAmp_Contrast, u"Contrast", Kind::Integer},
                            {VideoProcAmp_Hue, u"Hue", Kind::Integer},
                            {VideoProcAmp_Saturation, u"Saturation", Kind::Integer},
                            {VideoProcAmp_Sharpness, u"Sharpness", Kind::Integer},
                            {VideoProcAmp_Gamma, u"Gamma", Kind::Integer},
                            {VideoProcAmp_WhiteBalance, u"White Balance", Kind::Integer},
                            {VideoProcAmp_BacklightCompensation, u"Backlight Comp.", Kind::Integer},
                            {VideoProcAmp_Gain, u"Gain", Kind::Integer},
                            {kVideoProcAmpPowerLineFrequency, u"PowerLine Frequency", Kind::Menu},
                        });
}

}  // namespace tarnelo
