#include "devices/video_proc_amp_page.h"

#include <algorithm>
#include <optional>
#include <string>

#include <winres.h>

#include "log.h"
#include "ole/template_controls.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "pages";
constexpr short kRowHeight = 18;

const char16_t* ControlName(LONG property) {
    switch (property) {
        case VideoProcAmp_Brightness: return u"Brightness";
        case VideoProcAmp_Contrast: return u"Contrast";
        case VideoProcAmp_Hue: return u"Hue";
        case VideoProcAmp_Saturation: return u"Saturation";
        case VideoProcAmp_Sharpness: return u"Sharpness";
        case VideoProcAmp_Gamma: return u"Gamma";
        case VideoProcAmp_ColorEnable: return u"Color Enable";
        case VideoProcAmp_WhiteBalance: return u"White Balance";
        case VideoProcAmp_BacklightCompensation: return u"Backlight Comp.";
        case VideoProcAmp_Gain: return u"Gain";
        default: return u"";
    }
}

std::u16string Decimal(long value) {
    std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

// An optionally signed decimal integer between blanks, or nothing.
std::optional<long> ParseInteger(const std::u16string& text) {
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

std::u16string EditText(HWND page, int id) {
    WCHAR buffer[32] = {};
    GetDlgItemTextW(page, id, buffer, 32);
    return buffer;
}

}  // namespace

HRESULT VideoProcAmpPage::AttachObjects(std::span<IUnknown* const> objects) {
    ComPtr<IAMVideoProcAmp> amp = ComPtr<IUnknown>(objects[0]).as<IAMVideoProcAmp>();
    if (!amp) return E_NOINTERFACE;
    std::vector<Control> controls;
    for (LONG property = VideoProcAmp_Brightness; property <= VideoProcAmp_Gain; ++property) {
        Control c{property, 0, 0, 0, 0, 0, 0, false};
        LONG caps = 0, flags = 0;
        if (amp->GetRange(property, &c.min, &c.max, &c.step, &c.defaultValue, &caps) != S_OK) continue;
        if (!(caps & VideoProcAmp_Flags_Manual) || c.min > c.max) continue;
        if (amp->Get(property, &c.applied, &flags) != S_OK) {
            TLOG_WARNING(kLog, "picture control %d has a range but no value", static_cast<int>(property));
            continue;
        }
        c.step = std::max<LONG>(c.step, 1);
        c.shown = c.applied;
        controls.push_back(c);
    }
    if (controls.empty()) return E_NOINTERFACE;
    amp_ = std::move(amp);
    controls_ = std::move(controls);
    return S_OK;
}

void VideoProcAmpPage::DetachObjects() {
    amp_ = nullptr;
    controls_.clear();
}

DialogTemplate VideoProcAmpPage::Layout() const {
    const short rows = static_cast<short>(controls_.size());
    DialogTemplate t = ShellFontTemplate(WS_CHILD, 200, static_cast<short>(7 + rows * kRowHeight + 3));
    short y = 7;
    for (const Control& c : controls_) {
        AddControl(t, kStaticClass, IDC_STATIC, SS_LEFT, 7, static_cast<short>(y + 3), 60, 8, ControlName(c.property));
        AddControl(t, kEditClass, EditId(c.property), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, y, 40, 14);
        AddControl(t, kStaticClass, IDC_STATIC, SS_LEFT, 116, static_cast<short>(y + 3), 77, 8,
                   u"(" + Decimal(c.min) + u" to " + Decimal(c.max) + u")");
        y = static_cast<short>(y + kRowHeight);
    }
    return t;
}

void VideoProcAmpPage::Fill() {
    for (Control& c : controls_) {
        c.typedBad = false;
        SetDlgItemTextW(window(), EditId(c.property), Decimal(c.shown).c_str());
    }
}

VideoProcAmpPage::Control* VideoProcAmpPage::Find(int editId) {
    for (Control& c : controls_)
        if (EditId(c.property) == editId) return &c;
    return nullptr;
}

LONG VideoProcAmpPage::Nearest(const Control& c, LONG value) {
    value = std::clamp(value, c.min, c.max);
    LONG steps = (value - c.min + c.step / 2) / c.step;
    return std::min(c.min + steps * c.step, c.max);
}

void VideoProcAmpPage::OnCommand(int id, int code) {
    Control* c = Find(id);
    if (!c || code != EN_CHANGE || !amp_) return;
    std::optional<long> typed = ParseInteger(EditText(window(), id));
    c->typedBad = !typed || *typed < c->min || *typed > c->max || Nearest(*c, static_cast<LONG>(*typed)) != *typed;
    // The picture shows each valid value as it is typed.
    if (!c->typedBad && *typed != c->shown) {
        HRESULT hr = amp_->Set(c->property, static_cast<LONG>(*typed), VideoProcAmp_Flags_Manual);
        if (SUCCEEDED(hr)) c->shown = static_cast<LONG>(*typed);
        else c->typedBad = true;
    }
    UpdateDirty();
}

void VideoProcAmpPage::UpdateDirty() {
    bool changed = false;
    for (const Control& c : controls_) changed = changed || c.typedBad || c.shown != c.applied;
    SetDirty(changed);
}

HRESULT VideoProcAmpPage::Commit() {
    if (!amp_) return E_UNEXPECTED;
    for (Control& c : controls_) {
        // What cannot be taken as typed is brought into the range, or left as it was when it is no number.
        LONG value = c.shown;
        if (c.typedBad && window()) {
            std::optional<long> typed = ParseInteger(EditText(window(), EditId(c.property)));
            if (typed) value = Nearest(c, static_cast<LONG>(std::clamp<long>(*typed, c.min, c.max)));
        }
        HRESULT hr = amp_->Set(c.property, value, VideoProcAmp_Flags_Manual);
        if (FAILED(hr)) {
            TLOG_WARNING(kLog, "picture control %d refused %d: 0x%08x", static_cast<int>(c.property),
                         static_cast<int>(value), static_cast<unsigned>(hr));
            return hr;
        }
        c.applied = c.shown = value;
        if (c.typedBad && window()) SetDlgItemTextW(window(), EditId(c.property), Decimal(value).c_str());
        c.typedBad = false;
    }
    return S_OK;
}

void VideoProcAmpPage::Discard() {
    if (!amp_) return;
    for (Control& c : controls_) {
        if (c.shown != c.applied && SUCCEEDED(amp_->Set(c.property, c.applied, VideoProcAmp_Flags_Manual)))
            c.shown = c.applied;
        c.typedBad = false;
    }
}

}  // namespace tarnelo
