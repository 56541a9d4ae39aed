/*
 * Implements a generic page of camera controls. A ControlSource describes, reads and writes the
 * controls, and the page keeps one Row per control holding the state last applied, the state
 * shown, and whether the typed text is bad. OnCommand sends each change to the camera at once and
 * then rereads, Commit writes only rows with bad text before making the shown state the applied
 * one, and Discard writes the applied state back. PropertySetSource adapts IAMVideoProcAmp and
 * IAMCameraControl, which share GetRange, Get and Set, using the VideoProcAmp flag values for
 * both.
 */
#include "devices/pages/control_page.h"

#include <algorithm>
#include <optional>
#include <string>

#include <winres.h>

#include "log.h"
#include "ole/template_controls.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "pages";
// Layout in dialog units: the row pitch, the x of the value column and of the Auto column, and the
// page width.
constexpr short kRowHeight = 18;
constexpr short kValueX = 112;
constexpr short kAutoX = 228;
constexpr short kPageWidth = 266;

// Digits and a minus sign are ASCII, so widening each char gives the same text.
WString Decimal(long value) {
    std::string s = std::to_string(value);
    return WString(s.begin(), s.end());
}

// An optionally signed decimal integer between blanks, or nothing.
std::optional<long> ParseInteger(const WString& text) {
    // Trims spaces only and allows one sign: " -12 " gives -12, while "+", "" and "1 2" give
    // nothing. The loop stops past 1e9, so the value stays well inside a LONG.
    size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ') ++i;
    while (end > i && text[end - 1] == u' ') --end;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i == end) return std::nullopt;
    long value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        value = value * 10 + (text[i] - u'0');
        if (value > 1'000'000'000) return std::nullopt;
    }
    return negative ? -value : value;
}

WString EditText(HWND page, int id) {
    // Holds at most 31 characters, so longer text is cut off. The buffer is zeroed, so a failed
    // read gives an empty string, which parses as no number.
    WCHAR buffer[32] = {};
    GetDlgItemTextW(page, id, buffer, 32);
    return buffer;
}

}  // namespace

template <class Interface>
std::vector<ControlInfo> PropertySetSource<Interface>::Describe() {
    std::vector<ControlInfo> controls;
    for (const Property& p : table_) {
        ControlInfo c;
        LONG caps = 0;
        // Properties whose GetRange fails, that have no manual mode, or that have an empty range
        // get no row.
        if (object_->GetRange(p.property, &c.min, &c.max, &c.step, &c.defaultValue, &caps) != S_OK) continue;
        if (!(caps & VideoProcAmp_Flags_Manual) || c.min > c.max) continue;
        c.key = static_cast<int>(p.property);
        c.name = p.name;
        c.kind = p.kind;
        // A step of at least 1 keeps Nearest from dividing by zero.
        c.step = std::max<LONG>(c.step, 1);
        c.hasAuto = (caps & VideoProcAmp_Flags_Auto) != 0;
        if (c.kind == ControlInfo::Kind::Menu) {
            // The one list these interfaces have: the power line frequency.
            static const WCHAR* const kFrequencies[] = {TEXT("Disabled"), TEXT("50 Hz"), TEXT("60 Hz"), TEXT("Auto")};
            // The values are clamped to 0..3 to index the names: a range of 1..2 gives "50 Hz" as
            // 1 and "60 Hz" as 2.
            for (LONG v = std::max<LONG>(c.min, 0); v <= std::min<LONG>(c.max, 3); ++v)
                c.items.emplace_back(v, kFrequencies[v]);
        }
        controls.push_back(std::move(c));
    }
    return controls;
}

template <class Interface>
HRESULT PropertySetSource<Interface>::Read(const ControlInfo& control, ControlState* state) {
    LONG flags = 0;
    HRESULT hr = object_->Get(control.key, &state->value, &flags);
    // S_FALSE and other non-S_OK results become E_FAIL, so every caller can test for S_OK alone.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    state->automatic = (flags & VideoProcAmp_Flags_Auto) != 0;
    // The value is shown disabled while the automatic mode decides it.
    state->inactive = state->automatic;
    return S_OK;
}

template <class Interface>
HRESULT PropertySetSource<Interface>::Write(const ControlInfo& control, LONG value, bool automatic) {
    return object_->Set(control.key, value, automatic ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual);
}

// Explicit instantiation, since the member definitions exist only in this file.
template class PropertySetSource<IAMVideoProcAmp>;
template class PropertySetSource<IAMCameraControl>;

// Uses the first object only. Rows whose value cannot be read are dropped, except buttons, which
// have none. With no rows left, E_NOINTERFACE means the page is not offered, and the page's state
// is replaced only on success.
HRESULT ControlPage::AttachObjects(std::span<IUnknown* const> objects) {
    std::unique_ptr<ControlSource> source = SourceFor(objects[0]);
    if (!source) return E_NOINTERFACE;
    std::vector<Row> rows;
    for (ControlInfo& info : source->Describe()) {
        Row row{std::move(info), {}, {}, false};
        if (row.info.kind != ControlInfo::Kind::Button && source->Read(row.info, &row.applied) != S_OK) {
            TLOG_WARNING(kLog, "control %d has a range but no value", row.info.key);
            continue;
        }
        row.shown = row.applied;
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return E_NOINTERFACE;
    source_ = std::move(source);
    rows_ = std::move(rows);
    return S_OK;
}

void ControlPage::DetachObjects() {
    source_.reset();
    rows_.clear();
}

DialogTemplate ControlPage::Layout() const {
    const short rows = static_cast<short>(rows_.size());
    // Rows start 7 from the top and are 18 apart, with a 4 gap before Default; with 3 rows,
    // Default sits at 65 and the page is 65+14+7 = 86 high.
    const short defaultY = static_cast<short>(7 + rows * kRowHeight + 4);
    DialogTemplate t = ShellFontTemplate(WS_CHILD, kPageWidth, static_cast<short>(defaultY + 14 + 7));
    short y = 7;
    for (const Row& r : rows_) {
        const ControlInfo& c = r.info;
        const int id = ValueId(c.key);
        // A button carries its name as its own text, so it gets no label.
        if (c.kind != ControlInfo::Kind::Button)
            AddControl(t, kStaticClass, IDC_STATIC, SS_LEFT | SS_NOPREFIX, 7, static_cast<short>(y + 3), kValueX - 10,
                       8, c.name);
        switch (c.kind) {
            case ControlInfo::Kind::Integer:
                AddControl(t, kEditClass, id, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, kValueX, y, 40, 14);
                AddControl(t, kStaticClass, IDC_STATIC, SS_LEFT, kValueX + 44, static_cast<short>(y + 3),
                           kAutoX - kValueX - 46, 8,
                           TEXT("(") + Decimal(c.min) + TEXT(" to ") + Decimal(c.max) + TEXT(")"));
                break;
            case ControlInfo::Kind::Boolean:
                AddControl(t, kButtonClass, id, BS_AUTOCHECKBOX | WS_TABSTOP, kValueX, static_cast<short>(y + 2), 12,
                           10);
                break;
            case ControlInfo::Kind::Menu:
                AddControl(t, kComboBoxClass, id, CBS_DROPDOWNLIST | WS_TABSTOP, kValueX, y, kAutoX - kValueX - 6, 80);
                break;
            case ControlInfo::Kind::Button:
                AddControl(t, kButtonClass, id, BS_PUSHBUTTON | WS_TABSTOP, 7, y, kValueX + 60, 14, c.name);
                break;
        }
        if (c.hasAuto)
            AddControl(t, kButtonClass, AutoId(c.key), BS_AUTOCHECKBOX | WS_TABSTOP, kAutoX, static_cast<short>(y + 2),
                       32, 10, TEXT("Auto"));
        y = static_cast<short>(y + kRowHeight);
    }
    AddControl(t, kButtonClass, kDefaultId, BS_PUSHBUTTON | WS_TABSTOP, kPageWidth - 57, defaultY, 50, 14,
               TEXT("&Default"));
    return t;
}

// With value false, only the Auto box and the enabled state are updated, leaving alone the text
// being typed, which Reread(false) after each keystroke must not overwrite.
void ControlPage::ShowRow(const Row& r, bool value) {
    HWND page = window();
    if (!page) return;
    const ControlInfo& c = r.info;
    HWND control = GetDlgItem(page, ValueId(c.key));
    if (value) {
        switch (c.kind) {
            case ControlInfo::Kind::Integer:
                SetDlgItemTextW(page, ValueId(c.key), Decimal(r.shown.value).c_str());
                break;
            case ControlInfo::Kind::Boolean:
                SendMessageW(control, BM_SETCHECK, r.shown.value ? BST_CHECKED : BST_UNCHECKED, 0);
                break;
            case ControlInfo::Kind::Menu: {
                // The list is rebuilt each time; when no item matches the value, the selection is
                // set to -1, which shows none.
                SendMessageW(control, CB_RESETCONTENT, 0, 0);
                int selected = -1;
                for (size_t i = 0; i < c.items.size(); ++i) {
                    SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.items[i].second.c_str()));
                    if (c.items[i].first == r.shown.value) selected = static_cast<int>(i);
                }
                SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
                break;
            }
            case ControlInfo::Kind::Button: break;
        }
    }
    if (c.hasAuto)
        SendMessageW(GetDlgItem(page, AutoId(c.key)), BM_SETCHECK, r.shown.automatic ? BST_CHECKED : BST_UNCHECKED, 0);
    EnableWindow(control, (r.shown.inactive || c.readOnly) ? FALSE : TRUE);
}

void ControlPage::Fill() {
    for (Row& r : rows_) {
        // The shown value replaces whatever was typed, so nothing is left bad.
        r.typedBad = false;
        ShowRow(r, true);
    }
}

// Maps a dialog item ID to its row; isAuto tells whether the ID was the row's Auto box.
ControlPage::Row* ControlPage::Find(int id, bool* isAuto) {
    for (Row& r : rows_) {
        if (ValueId(r.info.key) == id || AutoId(r.info.key) == id) {
            *isAuto = AutoId(r.info.key) == id;
            return &r;
        }
    }
    return nullptr;
}

// Clamps, then rounds to the nearest step from min, with halves going up, and never past max. With
// min 0, max 10, step 4: 7 gives 8, and 10 gives 12, capped to 10.
LONG ControlPage::Nearest(const ControlInfo& c, LONG value) {
    value = std::clamp(value, c.min, c.max);
    LONG steps = (value - c.min + c.step / 2) / c.step;
    return std::min(c.min + steps * c.step, c.max);
}

bool ControlPage::Change(Row& r, LONG value, bool automatic) {
    // On failure the shown state is left alone; buttons have no state to record.
    HRESULT hr = source_->Write(r.info, value, automatic);
    if (FAILED(hr)) {
        TLOG_WARNING(kLog, "control %d refused %ld%s: 0x%08x", r.info.key, static_cast<long>(value),
                     automatic ? " (auto)" : "", static_cast<unsigned>(hr));
        return false;
    }
    if (r.info.kind != ControlInfo::Kind::Button) {
        r.shown.value = value;
        r.shown.automatic = automatic;
    }
    return true;
}

// With values false, only the automatic and inactive flags are refreshed. Rows whose read fails
// keep their state.
void ControlPage::Reread(bool values) {
    for (Row& r : rows_) {
        if (r.info.kind == ControlInfo::Kind::Button) continue;
        ControlState now;
        if (source_->Read(r.info, &now) != S_OK) continue;
        if (values) {
            r.shown = now;
            r.typedBad = false;
        } else {
            r.shown.automatic = now.automatic;
            r.shown.inactive = now.inactive;
        }
        ShowRow(r, values);
    }
}

void ControlPage::OnCommand(int id, int code) {
    if (!source_) return;
    if (id == kDefaultId && code == BN_CLICKED) {
        // Each control back to the camera's default; where it has an automatic mode, that mode.
        for (Row& r : rows_) {
            if (r.info.kind == ControlInfo::Kind::Button || r.info.readOnly) continue;
            // The default is written as a manual value first; the automatic mode is switched on
            // only after that write succeeds.
            if (Change(r, r.info.defaultValue, false) && r.info.hasAuto) Change(r, r.info.defaultValue, true);
        }
        Reread(true);
        UpdateDirty();
        return;
    }
    bool isAuto = false;
    Row* r = Find(id, &isAuto);
    if (!r) return;
    HWND control = GetDlgItem(window(), id);
    if (isAuto) {
        if (code != BN_CLICKED) return;
        bool automatic = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        // The Auto box switches only the mode and keeps the value shown.
        Change(*r, r->shown.value, automatic);
        // The automatic mode decides other controls too: read them all again.
        Reread(true);
        UpdateDirty();
        return;
    }
    switch (r->info.kind) {
        case ControlInfo::Kind::Integer: {
            if (code != EN_CHANGE) return;
            std::optional<long> typed = ParseInteger(EditText(window(), id));
            const ControlInfo& c = r->info;
            // Text is bad when it is no number, out of range, or off the step grid: with 0..10
            // step 4, typing 6 is bad because Nearest gives 8. Bad text is not written now; Commit
            // deals with it.
            r->typedBad = !typed || *typed < c.min || *typed > c.max || Nearest(c, static_cast<LONG>(*typed)) != *typed;
            // The camera shows each valid value as it is typed.
            if (!r->typedBad && *typed != r->shown.value && !Change(*r, static_cast<LONG>(*typed), false))
                r->typedBad = true;
            break;
        }
        case ControlInfo::Kind::Boolean:
            if (code != BN_CLICKED) return;
            Change(*r, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0, false);
            break;
        case ControlInfo::Kind::Menu: {
            if (code != CBN_SELCHANGE) return;
            LRESULT at = SendMessageW(control, CB_GETCURSEL, 0, 0);
            // When nothing is selected, CB_GETCURSEL returns a negative value, which is ignored
            // here.
            if (at < 0 || static_cast<size_t>(at) >= r->info.items.size()) return;
            Change(*r, r->info.items[static_cast<size_t>(at)].first, false);
            break;
        }
        case ControlInfo::Kind::Button:
            // Writing 1 is how a button's action is sent.
            if (code == BN_CLICKED) Change(*r, 1, false);
            break;
    }
    // A value may switch another control's automatic mode (a menu of exposure modes, a boolean auto).
    Reread(false);
    UpdateDirty();
}

void ControlPage::UpdateDirty() {
    bool changed = false;
    for (const Row& r : rows_)
        changed = changed || r.typedBad || r.shown.value != r.applied.value || r.shown.automatic != r.applied.automatic;
    SetDirty(changed);
}

HRESULT ControlPage::Commit() {
    if (!source_) return E_UNEXPECTED;
    for (Row& r : rows_) {
        // Every other change reached the camera as it was made; writing the page's copy again could undo a
        // change made since through another page that shows the same control.
        if (r.info.kind == ControlInfo::Kind::Button || r.info.readOnly || !r.typedBad) continue;
        // What cannot be taken as typed is brought into the range, or left as it was when it is no number.
        LONG value = r.shown.value;
        if (window()) {
            std::optional<long> typed = ParseInteger(EditText(window(), ValueId(r.info.key)));
            // Out-of-range text is clamped, then snapped to the step grid: with 0..10 step 4,
            // typing 13 gives 10 and typing 6 gives 8.
            if (typed) value = Nearest(r.info, static_cast<LONG>(std::clamp<long>(*typed, r.info.min, r.info.max)));
        }
        HRESULT hr = source_->Write(r.info, value, r.shown.automatic);
        if (FAILED(hr)) {
            TLOG_WARNING(kLog, "control %d refused %ld: 0x%08x", r.info.key, static_cast<long>(value),
                         static_cast<unsigned>(hr));
            // Stops at the first refusal: earlier rows have already been written, and no applied
            // state changes.
            return hr;
        }
        r.shown.value = value;
    }
    // What the camera took is what the page shows and keeps.
    Reread(true);
    // After rereading, the shown state of every row becomes the applied one.
    for (Row& r : rows_) r.applied = r.shown;
    return S_OK;
}

void ControlPage::Refresh() {
    if (!source_) return;
    Reread(true);
    UpdateDirty();
}

void ControlPage::Discard() {
    if (!source_) return;
    // Values an automatic mode decided go back while that mode is still off; the modes after them.
    for (bool inactiveFirst : {true, false}) {
        for (Row& r : rows_) {
            if (r.info.kind == ControlInfo::Kind::Button || r.info.readOnly || r.applied.inactive != inactiveFirst)
                continue;
            // Only rows that differ are written; a failed write keeps the shown state. This
            // updates the rows only, not the window.
            if ((r.shown.value != r.applied.value || r.shown.automatic != r.applied.automatic) &&
                SUCCEEDED(source_->Write(r.info, r.applied.value, r.applied.automatic)))
                r.shown = r.applied;
            r.typedBad = false;
        }
    }
}

}  // namespace tarnelo
