// Base of the platform's own property pages: the page protocol of IPropertyPage over a child dialog
// built in code. A page says what it edits (SetObjects), lays out its controls, reacts to them and
// applies; this class keeps the window, the site and the dirty state. GUI thread, except construction.
#ifndef TARNELO_PLATFORM_OLE_PROPERTY_PAGE_H
#define TARNELO_PLATFORM_OLE_PROPERTY_PAGE_H

#include <span>
#include <string>

#include <olectl.h>

#include "com/com_object.h"
#include "user/dialog_template.h"

namespace tarnelo {

class PropertyPage : public ComObject<IPropertyPage> {
public:
    STDMETHOD(SetPageSite)(IPropertyPageSite* site) override;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHOD(Deactivate)() override;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) override;
    STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) override;
    STDMETHOD(Show)(UINT show) override;
    STDMETHOD(Move)(LPCRECT rect) override;
    STDMETHOD(IsPageDirty)() override;
    STDMETHOD(Apply)() override;
    STDMETHOD(Help)(LPCOLESTR helpDir) override;
    STDMETHOD(TranslateAccelerator)(MSG* msg) override;

protected:
    explicit PropertyPage(WString title) : title_(std::move(title)) {}
    ~PropertyPage() override = default;

    // Takes the first object's interface, or fails (E_NOINTERFACE) when it has none the page can edit.
    virtual HRESULT AttachObjects(std::span<IUnknown* const> objects) = 0;
    virtual void DetachObjects() = 0;
    // The page's template (a child, without caption), made after AttachObjects; its size is the page's size.
    virtual DialogTemplate Layout() const = 0;
    // The controls exist: show the values.
    virtual void Fill() = 0;
    // A control of the page notified its dialog (WM_COMMAND).
    virtual void OnCommand(int id, int code) = 0;
    // Makes the edited values the object's; the page is clean afterwards when this succeeds.
    virtual HRESULT Commit() = 0;
    // The frame goes away without the last changes applied: give back what the page changed meanwhile.
    virtual void Discard() {}
    // The page comes to the front again: what it shows may have been changed meanwhile through another page.
    virtual void Refresh() {}

    HWND window() const { return window_; }
    // Tells the frame whether the page holds changes not applied.
    void SetDirty(bool dirty);
    bool dirty() const { return dirty_; }

private:
    static INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    const WString title_;
    ComPtr<IPropertyPageSite> site_;
    bool attached_ = false;
    HWND window_ = nullptr;
    bool filling_ = false;
    bool dirty_ = false;
};

}  // namespace tarnelo

#endif
