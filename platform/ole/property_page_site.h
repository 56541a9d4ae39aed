// The frame's side of one page: the page reports through it that it holds changes (or none any more).
#ifndef TARNELO_PLATFORM_OLE_PROPERTY_PAGE_SITE_H
#define TARNELO_PLATFORM_OLE_PROPERTY_PAGE_SITE_H

#include <functional>

#include <olectl.h>

#include "com/com_object.h"

namespace tarnelo {

class PropertyPageSite final : public ComObject<IPropertyPageSite> {
public:
    // GUI thread. onStatus runs for each OnStatusChange until Disconnect.
    PropertyPageSite(LCID locale, std::function<void(DWORD flags)> onStatus)
        : locale_(locale), onStatus_(std::move(onStatus)) {}

    // The frame has gone; a page that still calls is told so.
    void Disconnect() { onStatus_ = nullptr; }

    STDMETHOD(OnStatusChange)(DWORD flags) override;
    STDMETHOD(GetLocaleID)(LCID* locale) override;
    STDMETHOD(GetPageContainer)(IUnknown** container) override;
    STDMETHOD(TranslateAccelerator)(MSG* msg) override;

private:
    const LCID locale_;
    std::function<void(DWORD flags)> onStatus_;
};

}  // namespace tarnelo

#endif
