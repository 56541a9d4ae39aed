// The "Video Proc Amp" page: one row per picture control the filter's IAMVideoProcAmp reports a range
// for (brightness, contrast, hue, saturation and any other it has), each an edit with its range beside it.
// The picture follows the typing; Apply or OK keeps the values, Cancel puts back those the page found.
// GUI thread, like every page.
#ifndef TARNELO_PLATFORM_DEVICES_VIDEO_PROC_AMP_PAGE_H
#define TARNELO_PLATFORM_DEVICES_VIDEO_PROC_AMP_PAGE_H

#include <vector>

#include <dshow.h>

#include "ole/property_page.h"

namespace tarnelo {

class VideoProcAmpPage final : public PropertyPage {
public:
    VideoProcAmpPage() : PropertyPage(u"Video Proc Amp") {}

    // The edit of a control, by its VideoProcAmpProperty.
    static constexpr int EditId(LONG property) { return 1100 + static_cast<int>(property); }

protected:
    HRESULT AttachObjects(std::span<IUnknown* const> objects) override;
    void DetachObjects() override;
    DialogTemplate Layout() const override;
    void Fill() override;
    void OnCommand(int id, int code) override;
    HRESULT Commit() override;
    void Discard() override;

private:
    struct Control {
        LONG property;
        LONG min, max, step, defaultValue;
        LONG applied;    // the object's value when the page was last clean
        LONG shown;      // the object's value now, which follows valid typing
        bool typedBad;   // the edit holds no value the control takes
    };
    Control* Find(int editId);
    // The value nearest to `value` that the control takes.
    static LONG Nearest(const Control& c, LONG value);
    void UpdateDirty();

    ComPtr<IAMVideoProcAmp> amp_;
    std::vector<Control> controls_;
};

}  // namespace tarnelo

#endif
