/*
 * Builds and runs the modal property frame. AddPages creates each page class in-process, gives it
 * a site and the objects, and keeps only the pages that report their page info. Run lays out a
 * dialog template in code, sized for the largest page, with one push button per page acting as its
 * tab and OK, Cancel and Apply underneath, and runs it modally. FrameProc passes button clicks to
 * OnCommand, which switches pages, applies or closes. Pages are activated on first selection and
 * deactivated before the dialog ends; each site's callback updates the Apply button while the
 * dialog exists.
 */
#include "ole/property_frame.h"

#include <algorithm>

#include "log.h"
#include "ole/template_controls.h"
#include "user/dialog_manager.h"
#include "user/user_metrics.h"
#include "user/user_model.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "ole";
constexpr short kMargin = 7;
constexpr short kTabHeight = 14;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kGap = 4;

// The 8-point shell font's base units, in which both the frame and the pages are laid out.
constexpr int kBaseX = metrics::kDialogBaseX8pt;
constexpr int kBaseY = metrics::kDialogBaseY8pt;

// Rounds pixels up to dialog units so the area is never smaller than the page: a horizontal unit
// is a quarter of the base width, a vertical one an eighth of the base height. With a base width
// of 6, for example, 100 pixels gives (400 + 5) / 6 = 67 units.
short PixelsToUnitsX(LONG pixels) { return static_cast<short>((pixels * 4 + kBaseX - 1) / kBaseX); }
short PixelsToUnitsY(LONG pixels) { return static_cast<short>((pixels * 8 + kBaseY - 1) / kBaseY); }

// CoTaskMemFree ignores null, so fields a page left empty, or an info that GetPageInfo never
// filled, need no check.
void FreePageInfo(PROPPAGEINFO& info) {
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
}

}  // namespace

// Takes pages down in order: windows first, then objects and site are taken back from each page.
// Disconnecting the site stops a page that still holds it from calling into this destroyed frame.
PropertyFrame::~PropertyFrame() {
    DeactivatePages();
    for (Page& p : pages_) {
        p.page->SetObjects(0, nullptr);
        p.page->SetPageSite(nullptr);
        p.site->Disconnect();
    }
}

HRESULT PropertyFrame::AddPages(std::span<const CLSID> classes, std::span<IUnknown* const> objects) {
    // Reported when no page survives, so the caller sees the last failure; with an empty class
    // list the result is E_FAIL.
    HRESULT last = E_FAIL;
    for (const CLSID& clsid : classes) {
        Page p;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, p.page.put_void());
        // A call that succeeds but hands back no interface is counted as E_NOINTERFACE.
        if (FAILED(hr) || !p.page) {
            TLOG_WARNING(kLog, "a property page class could not be made: 0x%08x", static_cast<unsigned>(hr));
            last = FAILED(hr) ? hr : E_NOINTERFACE;
            continue;
        }
        // The callback captures this; the destructor or the failure path below disconnects the
        // site so the capture cannot outlive the frame.
        p.site = MakeComObject<PropertyPageSite>(locale_, [this](DWORD flags) {
            // A page that has become clean or dirty changes whether there is anything to apply.
            if (flags & (PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_CLEAN)) UpdateApply();
        });
        PROPPAGEINFO info{};
        hr = p.page->SetPageSite(p.site.get());
        if (SUCCEEDED(hr))
            hr = p.page->SetObjects(static_cast<ULONG>(objects.size()), const_cast<IUnknown**>(objects.data()));
        if (SUCCEEDED(hr)) hr = p.page->GetPageInfo(&info);
        // A page that fails any of the three steps is unhooked in the same order as in the
        // destructor and skipped. info may be partly filled, so it is freed.
        if (FAILED(hr)) {
            TLOG_WARNING(kLog, "a property page cannot show these objects: 0x%08x", static_cast<unsigned>(hr));
            FreePageInfo(info);
            p.page->SetObjects(0, nullptr);
            p.page->SetPageSite(nullptr);
            p.site->Disconnect();
            last = hr;
            continue;
        }
        // The strings in info are task memory owned by the caller, so the title is copied before
        // they are freed.
        p.title = info.pszTitle ? info.pszTitle : u"";
        p.size = info.size;
        FreePageInfo(info);
        pages_.push_back(std::move(p));
    }
    // One surviving page is enough for success, even when other classes failed.
    return pages_.empty() ? last : S_OK;
}

HRESULT PropertyFrame::Run(HWND owner, int x, int y) {
    if (pages_.empty()) return E_UNEXPECTED;
    // The pages' area holds the largest page; the tabs run along its top, the buttons under it.
    LONG pageWidth = 0, pageHeight = 0;
    for (const Page& p : pages_) {
        pageWidth = std::max(pageWidth, p.size.cx);
        pageHeight = std::max(pageHeight, p.size.cy);
    }
    short areaCx = PixelsToUnitsX(pageWidth), areaCy = PixelsToUnitsY(pageHeight);
    std::vector<short> tabWidths;
    short tabsCx = 0;
    for (const Page& p : pages_) {
        // An average character is 4 dialog units wide.
        tabWidths.push_back(static_cast<short>(std::max<size_t>(40, p.title.size() * 4 + 12)));
        // Tabs are 2 units apart, so the gap is added only before the second and later tabs.
        tabsCx = static_cast<short>(tabsCx + tabWidths.back() + (tabsCx ? 2 : 0));
    }
    // 3 * 50 + 2 * 4 = 158 units for OK, Cancel and Apply.
    const short buttonsCx = 3 * kButtonWidth + 2 * kGap;
    const short innerCx = std::max({areaCx, tabsCx, buttonsCx});
    // The page area starts 3 units below the tab row.
    const short areaY = kMargin + kTabHeight + 3;
    const short buttonsY = static_cast<short>(areaY + areaCy + kMargin);

    std::u16string caption = caption_.empty() ? u"Properties" : caption_ + u" Properties";
    DialogTemplate t = ShellFontTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, innerCx + 2 * kMargin,
                                         buttonsY + kButtonHeight + kMargin, caption);
    t.x = static_cast<short>(x);
    t.y = static_cast<short>(y);
    short tabX = kMargin;
    for (size_t i = 0; i < pages_.size(); ++i) {
        AddControl(t, kButtonClass, PropertyFrameTabId(static_cast<int>(i)), BS_PUSHBUTTON | WS_TABSTOP, tabX, kMargin,
                   tabWidths[i], kTabHeight, pages_[i].title);
        tabX = static_cast<short>(tabX + tabWidths[i] + 2);
    }
    // Right-aligns the three buttons under the widest part of the layout.
    short buttonX = static_cast<short>(kMargin + innerCx - buttonsCx);
    AddControl(t, kButtonClass, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, buttonX, buttonsY, kButtonWidth, kButtonHeight,
               u"OK");
    AddControl(t, kButtonClass, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, buttonX + kButtonWidth + kGap, buttonsY,
               kButtonWidth, kButtonHeight, u"Cancel");
    // Apply starts disabled; UpdateApply enables it once an active page reports changes.
    AddControl(t, kButtonClass, kPropertyFrameApplyId, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
               buttonX + 2 * (kButtonWidth + kGap), buttonsY, kButtonWidth, kButtonHeight, u"&Apply");

    // Pages are activated and moved in client pixels. The area's size is the largest page's own
    // pixel size, not a round trip through dialog units, so it matches exactly what the pages
    // asked for.
    pageArea_.left = DialogUnitsToPixelsX(kMargin, kBaseX);
    pageArea_.top = DialogUnitsToPixelsY(areaY, kBaseY);
    pageArea_.right = pageArea_.left + pageWidth;
    pageArea_.bottom = pageArea_.top + pageHeight;

    // Returns after EndDialog in Close; -1 means the dialog could not be created.
    INT_PTR result = RunModalDialog(t, owner, &FrameProc, reinterpret_cast<LPARAM>(this), nullptr, u"", false);
    // Also covers a dialog that ended without Close. Clearing dialog_ makes late site callbacks
    // return early from UpdateApply instead of using a window that no longer exists.
    DeactivatePages();
    dialog_ = nullptr;
    if (result == -1) {
        TLOG_ERROR(kLog, "the property frame could not be shown");
        return E_FAIL;
    }
    return S_OK;
}

INT_PTR CALLBACK PropertyFrame::FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_INITDIALOG find nothing stored yet, so frame is null for them.
    auto* frame = reinterpret_cast<PropertyFrame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
        case WM_INITDIALOG:
            frame = reinterpret_cast<PropertyFrame*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
            frame->dialog_ = hwnd;
            // The first page is shown only after dialog_ is set, because Activate needs the dialog
            // as its parent.
            frame->Select(0);
            return TRUE;
        case WM_COMMAND:
            if (frame && HIWORD(wParam) == BN_CLICKED) frame->OnCommand(LOWORD(wParam));
            return TRUE;
        default: return FALSE;
    }
}

void PropertyFrame::OnCommand(int id) {
    if (id == IDOK) {
        // OK closes only when every dirty page accepted its changes; otherwise the page that
        // refused stays shown and the frame stays open.
        if (ApplyChanges()) Close(IDOK);
    } else if (id == IDCANCEL) {
        Close(IDCANCEL);
    } else if (id == kPropertyFrameApplyId) {
        ApplyChanges();
        // Disables Apply again if no active page is left dirty.
        UpdateApply();
    } else if (id >= PropertyFrameTabId(0) && id < PropertyFrameTabId(static_cast<int>(pages_.size()))) {
        Select(static_cast<size_t>(id - PropertyFrameTabId(0)));
    }
}

void PropertyFrame::Select(size_t index) {
    if (index >= pages_.size()) return;
    // Only an activated page is hidden. current_ moves to the new index even when its activation
    // then fails.
    if (index != current_ && pages_[current_].active) pages_[current_].page->Show(SW_HIDE);
    current_ = index;
    Page& p = pages_[index];
    // Pages make their windows when first shown.
    if (!p.active) {
        HRESULT hr = p.page->Activate(dialog_, &pageArea_, TRUE);
        if (FAILED(hr)) {
            TLOG_ERROR(kLog, "a property page could not be activated: 0x%08x", static_cast<unsigned>(hr));
            return;
        }
        p.active = true;
    }
    p.page->Show(SW_SHOW);
}

bool PropertyFrame::ApplyChanges() {
    for (size_t i = 0; i < pages_.size(); ++i) {
        Page& p = pages_[i];
        // Pages never activated cannot hold edits and are skipped. IsPageDirty answers S_OK for
        // dirty and S_FALSE for clean.
        if (!p.active || p.page->IsPageDirty() != S_OK) continue;
        HRESULT hr = p.page->Apply();
        if (FAILED(hr)) {
            TLOG_WARNING(kLog, "page \"%zu\" refused its changes: 0x%08x", i, static_cast<unsigned>(hr));
            // Brings the refusing page to the front and stops, so later pages stay unapplied.
            Select(i);
            return false;
        }
    }
    return true;
}

void PropertyFrame::UpdateApply() {
    // Sites can report while no dialog exists, during AddPages or after Run has returned.
    if (!dialog_) return;
    bool anyDirty = false;
    // The short-circuit stops asking pages once one is dirty.
    for (Page& p : pages_) anyDirty = anyDirty || (p.active && p.page->IsPageDirty() == S_OK);
    if (HWND apply = GetDlgItem(dialog_, kPropertyFrameApplyId)) EnableWindow(apply, anyDirty ? TRUE : FALSE);
}

void PropertyFrame::Close(INT_PTR result) {
    // Pages take their windows down before the frame's goes; a page with changes not applied gives them back.
    DeactivatePages();
    EndDialog(dialog_, result);
}

// Clears active before each Deactivate, so later calls from Close, Run and the destructor skip
// pages already taken down.
void PropertyFrame::DeactivatePages() {
    for (Page& p : pages_) {
        if (!p.active) continue;
        p.active = false;
        p.page->Deactivate();
    }
}

}  // namespace tarnelo

// The exported OLE entry point checks the thread and arguments, builds a frame on the stack, adds
// the pages and runs it. The frame's destructor unhooks the pages when this returns.
HRESULT WINAPI OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                                      LPUNKNOWN* objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD,
                                      LPVOID) {
    if (!tarnelo::UserModel::Get().OnGuiThread()) {
        TLOG_ERROR("ole", "OleCreatePropertyFrame: not on the GUI thread");
        return E_UNEXPECTED;
    }
    // Null entries in the object array are refused before any page sees them.
    if (objectCount == 0 || !objects || pageCount == 0 || !pages) return E_INVALIDARG;
    for (ULONG i = 0; i < objectCount; ++i)
        if (!objects[i]) return E_POINTER;
    tarnelo::PropertyFrame frame(caption ? caption : u"", locale);
    HRESULT hr =
        frame.AddPages(std::span<const CLSID>(pages, pageCount), std::span<IUnknown* const>(objects, objectCount));
    if (FAILED(hr)) return hr;
    return frame.Run(owner, static_cast<int>(x), static_cast<int>(y));
}
