/*
 * Implements the IPropertyPage protocol for the platform's pages and forwards to the subclass
 * hooks. SetObjects attaches the objects, and only then are GetPageInfo and Activate allowed.
 * Activate builds a child dialog from Layout, whose WM_INITDIALOG fills the controls; Show
 * refreshes the page before showing it; Apply commits; Deactivate gives back unapplied changes and
 * destroys the window. SetDirty reports each change of dirtiness to the site, and filling_ keeps
 * notifications caused by Fill or Refresh away from OnCommand.
 */
#include "ole/property_page.h"

#include <cstring>

#include "com/task_memory.h"
#include "log.h"
#include "user/dialog_manager.h"
#include "user/user_metrics.h"

namespace tarnelo {

HRESULT PropertyPage::SetPageSite(IPropertyPageSite* site) {
    site_ = ComPtr<IPropertyPageSite>(site);
    return S_OK;
}

// Count zero only detaches. Otherwise the old objects are detached before the new ones are
// attached, and attached_ follows the outcome, so a failed attach leaves the page unattached.
HRESULT PropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0) {
        if (attached_) DetachObjects();
        attached_ = false;
        return S_OK;
    }
    if (!objects) return E_POINTER;
    if (attached_) DetachObjects();
    attached_ = false;
    HRESULT hr = AttachObjects(std::span<IUnknown* const>(objects, count));
    attached_ = SUCCEEDED(hr);
    return hr;
}

HRESULT PropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    if (!attached_) return E_UNEXPECTED;
    DialogTemplate t = Layout();
    *info = PROPPAGEINFO{};
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = TaskMemoryString(title_);
    if (!info->pszTitle) return E_OUTOFMEMORY;
    // Scales the 8-point base units by the template's point size; for pointSize 8 the base is used
    // unchanged.
    info->size.cx = DialogUnitsToPixelsX(t.cx, metrics::kDialogBaseX8pt * t.pointSize / 8);
    info->size.cy = DialogUnitsToPixelsY(t.cy, metrics::kDialogBaseY8pt * t.pointSize / 8);
    return S_OK;
}

HRESULT PropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!attached_ || window_) return E_UNEXPECTED;
    if (!rect) return E_POINTER;
    DialogTemplate t = Layout();
    // Turns the template into a hidden child, so the page stays invisible until Show.
    t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE)) | WS_CHILD;
    // Fill runs inside CreateChildDialog, during WM_INITDIALOG, so filling_ has to be set around
    // the whole call.
    filling_ = true;
    HWND page = CreateChildDialog(t, parent, &PageProc, reinterpret_cast<LPARAM>(this), nullptr);
    filling_ = false;
    if (!page) {
        TLOG_ERROR("ole", "a property page could not make its window");
        return E_FAIL;
    }
    // PageProc set window_ during creation, so Move can position the new window.
    return Move(rect);
}

HRESULT PropertyPage::Deactivate() {
    // Unapplied changes are given back before the window goes. dirty_ is cleared directly, without
    // telling the site.
    if (dirty_) {
        Discard();
        dirty_ = false;
    }
    // window_ is cleared before DestroyWindow, so the WM_DESTROY branch in PageProc finds it
    // already null.
    if (HWND page = window_) {
        window_ = nullptr;
        DestroyWindow(page);
    }
    return S_OK;
}

HRESULT PropertyPage::Show(UINT show) {
    if (!window_) return E_UNEXPECTED;
    if (show != SW_HIDE) {
        filling_ = true;
        Refresh();
        filling_ = false;
    }
    ShowWindow(window_, static_cast<int>(show));
    return S_OK;
}

HRESULT PropertyPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!window_) return E_UNEXPECTED;
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT PropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT PropertyPage::Apply() {
    // A clean page has nothing to commit and succeeds.
    if (!dirty_) return S_OK;
    HRESULT hr = Commit();
    if (SUCCEEDED(hr)) SetDirty(false);
    return hr;
}

HRESULT PropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

HRESULT PropertyPage::TranslateAccelerator(MSG*) { return S_FALSE; }

void PropertyPage::SetDirty(bool dirty) {
    // The site hears only real transitions, so repeated SetDirty(true) calls while the user types
    // send one notification.
    if (dirty == dirty_) return;
    dirty_ = dirty;
    if (site_) site_->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

INT_PTR CALLBACK PropertyPage::PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* page = reinterpret_cast<PropertyPage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_INITDIALOG:
            page = reinterpret_cast<PropertyPage*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
            page->window_ = hwnd;
            page->Fill();
            // Returning FALSE leaves keyboard focus where it is instead of letting the dialog
            // manager move it into the page.
            return FALSE;
        case WM_COMMAND:
            // Filling the controls is not the user's change.
            if (page && !page->filling_) page->OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_DESTROY:
            // The frame may take the page's window down with its own.
            if (page && page->window_ == hwnd) page->window_ = nullptr;
            return FALSE;
        default: return FALSE;
    }
}

}  // namespace tarnelo
