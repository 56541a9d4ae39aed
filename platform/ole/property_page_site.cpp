/*
 * Implements the site a property page reports back through. Status changes go to the frame's
 * callback until Disconnect, after which they fail with E_UNEXPECTED. The site reports the frame's
 * locale and offers no container and no accelerators.
 */
#include "ole/property_page_site.h"

namespace tarnelo {

HRESULT PropertyPageSite::OnStatusChange(DWORD flags) {
    if (!onStatus_) return E_UNEXPECTED;
    onStatus_(flags);
    return S_OK;
}

HRESULT PropertyPageSite::GetLocaleID(LCID* locale) {
    if (!locale) return E_POINTER;
    *locale = locale_;
    return S_OK;
}

HRESULT PropertyPageSite::GetPageContainer(IUnknown** container) {
    if (container) *container = nullptr;
    return E_NOTIMPL;
}

HRESULT PropertyPageSite::TranslateAccelerator(MSG*) { return S_FALSE; }

}  // namespace tarnelo
