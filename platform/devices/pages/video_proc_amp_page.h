// The "Video Proc Amp" page over a filter's IAMVideoProcAmp: brightness, contrast, hue, saturation,
// sharpness, gamma, white balance, backlight compensation, gain and power line frequency (a list), as far
// as the filter reports a range for them, with an Auto box where it has an automatic mode.
#ifndef TARNELO_PLATFORM_DEVICES_VIDEO_PROC_AMP_PAGE_H
#define TARNELO_PLATFORM_DEVICES_VIDEO_PROC_AMP_PAGE_H

#include "devices/pages/control_page.h"

namespace tarnelo {

class VideoProcAmpPage final : public ControlPage {
public:
    VideoProcAmpPage() : ControlPage(TEXT("Video Proc Amp")) {}

protected:
    std::unique_ptr<ControlSource> SourceFor(IUnknown* object) override;
};

}  // namespace tarnelo

#endif
