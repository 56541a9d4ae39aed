// The modal property frame: one tab per page above the pages' area, OK, Cancel and Apply below it.
// OleCreatePropertyFrame makes one, runs it and returns when the user has closed it. GUI thread.
#ifndef TARNELO_PLATFORM_OLE_PROPERTY_FRAME_H
#define TARNELO_PLATFORM_OLE_PROPERTY_FRAME_H

#include <span>
#include <string>
#include <vector>

#include <olectl.h>

#include "com/com_ptr.h"
#include "ole/property_page_site.h"

namespace tarnelo {

// Control ids of the frame: the tab of page i, and Apply (OK and Cancel are IDOK and IDCANCEL).
constexpr int kPropertyFrameApplyId = 0x3021;
constexpr int PropertyFrameTabId(int page) { return 0x3100 + page; }

class PropertyFrame {
public:
    PropertyFrame(std::u16string caption, LCID locale) : caption_(std::move(caption)), locale_(locale) {}
    ~PropertyFrame();
    PropertyFrame(const PropertyFrame&) = delete;
    PropertyFrame& operator=(const PropertyFrame&) = delete;

    // Makes the pages of these classes for the objects; a page that cannot be made, or cannot edit the
    // objects, is left out. Fails when none is left.
    HRESULT AddPages(std::span<const CLSID> classes, std::span<IUnknown* const> objects);
    // Shows the frame at (x, y) dialog units from the top-left of the owner's client area and returns when
    // it is closed.
    HRESULT Run(HWND owner, int x, int y);

private:
    struct Page {
        ComPtr<IPropertyPage> page;
        ComPtr<PropertyPageSite> site;
        std::u16string title;
        SIZE size{};
        bool active = false;
    };

    static INT_PTR CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id);
    void Select(size_t index);
    // Applies every page with changes; false when one refused, which then stays selected.
    bool ApplyChanges();
    void UpdateApply();
    void Close(INT_PTR result);
    void DeactivatePages();

    const std::u16string caption_;
    const LCID locale_;
    std::vector<Page> pages_;
    HWND dialog_ = nullptr;
    RECT pageArea_{};  // pixels, in the frame's client area
    size_t current_ = 0;
};

}  // namespace tarnelo

#endif
