/*
 * Backs the Stream Format page. AttachObjects reads every video capability the pin's
 * IAMStreamConfig lists into caps_ and takes the pin's current format as both applied_ and
 * chosen_. ShowChoice narrows chosen_ to something caps_ holds, in order: size, then a pixel
 * format for that size, then a frame duration within that capability's range. It then refills the
 * three lists from the sizes_, subtypes_ and durations_ vectors it builds. OnCommand maps a list
 * index back through those same vectors, so they must match the lists' order. Commit writes the
 * matching capability's media type with the chosen duration and records the choice as applied.
 */
#include "devices/pages/stream_format_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <winres.h>

#include "log.h"
#include "ole/template_controls.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "pages";
// Frame durations are REFERENCE_TIME values in 100-nanosecond units, so 30 fps is 10,000,000 / 30
// ≈ 333,333 units.
constexpr double kUnitsPerSecond = 10'000'000.0;
// Rates offered wherever the pin's range of frame durations allows them.
constexpr double kCommonRates[] = {60, 50, 30, 25, 24, 20, 15, 10, 7.5, 5, 2, 1};

WString Ascii(const std::string& s) { return WString(s.begin(), s.end()); }

// Shows the two RGB subtypes by name. Any other subtype shows its first GUID field as four bytes,
// lowest byte first, with each unprintable byte shown as '?'.
WString PixelFormatName(REFGUID subtype) {
    if (subtype == MEDIASUBTYPE_RGB24) return TEXT("RGB24");
    if (subtype == MEDIASUBTYPE_RGB32) return TEXT("RGB32");
    // The others are four-character codes.
    std::string code;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((subtype.Data1 >> (8 * i)) & 0xFF);
        code.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return Ascii(code);
}

WString SizeText(SIZE s) { return Ascii(std::to_string(s.cx) + " x " + std::to_string(s.cy)); }

// Formats the rate with two decimals, then strips trailing zeros and a bare point: 333,333 gives
// "30.00" and then "30 fps", and 1,333,333 gives "7.50" and then "7.5 fps". Durations passed here
// come from capability ranges whose minimum is positive.
WString RateText(REFERENCE_TIME duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", kUnitsPerSecond / static_cast<double>(duration));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return Ascii(s + " fps");
}

// Replaces the combo box's items and selects `selected`. OnCommand relies on the list order
// matching `items`.
void FillList(HWND page, int id, const std::vector<WString>& items, size_t selected) {
    HWND combo = GetDlgItem(page, id);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const WString& item : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

}  // namespace

HRESULT StreamFormatPage::AttachObjects(std::span<IUnknown* const> objects) {
    // Only the first object is used, and it must have IAMStreamConfig.
    ComPtr<IAMStreamConfig> config = ComPtr<IUnknown>(objects[0]).as<IAMStreamConfig>();
    if (!config) return E_NOINTERFACE;
    int count = 0, capsSize = 0;
    HRESULT hr = config->GetNumberOfCapabilities(&count, &capsSize);
    if (FAILED(hr)) {
        TLOG_ERROR(kLog, "GetNumberOfCapabilities failed: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    // The caps buffer is at least one VIDEO_STREAM_CONFIG_CAPS long even when the pin reports a
    // smaller or negative size, so the memcpy below stays inside it.
    std::vector<BYTE> capsBytes(
        std::max<size_t>(static_cast<size_t>(std::max(capsSize, 0)), sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    std::vector<Capability> caps;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* t = nullptr;
        // The buffer is zeroed before each call, so a pin that writes no frame intervals leaves
        // zeros, which the range check below replaces.
        std::fill(capsBytes.begin(), capsBytes.end(), BYTE{0});
        // A capability that fails or returns S_FALSE is skipped without ending the loop, and a
        // media type that came back anyway is still freed.
        if (config->GetStreamCaps(i, &t, capsBytes.data()) != S_OK || !t) {
            if (t) DeleteMediaType(t);
            continue;
        }
        MediaType type(*t);
        DeleteMediaType(t);
        const VIDEOINFOHEADER* vih = type.videoInfo();
        if (!vih) continue;  // only the video formats this page can describe
        VIDEO_STREAM_CONFIG_CAPS vcaps;
        std::memcpy(&vcaps, capsBytes.data(), sizeof vcaps);
        // biHeight is negative for top-down images, so its absolute value is the height: 640 by
        // -480 becomes 640 x 480.
        Capability c{type, SIZE{vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)}, type->subtype,
                     vcaps.MinFrameInterval, vcaps.MaxFrameInterval};
        // A pin that states no range offers the duration of its type.
        if (c.minDuration <= 0 || c.maxDuration < c.minDuration) c.minDuration = c.maxDuration = vih->AvgTimePerFrame;
        // If even the type's own duration is zero, the capability cannot give a rate and is
        // dropped. This keeps every duration that ShowChoice divides by positive.
        if (c.minDuration <= 0) continue;
        caps.push_back(std::move(c));
    }
    if (caps.empty()) {
        TLOG_ERROR(kLog, "the pin offers no video format with a frame duration");
        return VFW_E_NO_TYPES;
    }
    // Without a readable video format, the page starts from the first capability at its shortest
    // duration, which is its fastest rate.
    Choice current{caps[0].size, caps[0].subtype, caps[0].minDuration};
    AM_MEDIA_TYPE* t = nullptr;
    if (config->GetFormat(&t) == S_OK && t) {
        MediaType type(*t);
        if (const VIDEOINFOHEADER* vih = type.videoInfo())
            current = Choice{SIZE{vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)}, type->subtype,
                             vih->AvgTimePerFrame};
    }
    // The format from GetFormat is freed here whether or not it was a video format.
    if (t) DeleteMediaType(t);
    config_ = std::move(config);
    caps_ = std::move(caps);
    // Both choices start equal, so the page begins clean. OnCommand compares them to set the dirty
    // state.
    applied_ = chosen_ = current;
    return S_OK;
}

// Only the pin and capabilities are dropped. OnCommand checks config_, so it does nothing once the
// page is detached.
void StreamFormatPage::DetachObjects() {
    config_ = nullptr;
    caps_.clear();
}

// Builds three rows, each a label and a drop-down list, 18 dialog units apart starting at 7, with
// each label 2 units below its list's top. For a drop-down list, the height of 80 is the height of
// the opened list.
DialogTemplate StreamFormatPage::Layout() const {
    DialogTemplate t = ShellFontTemplate(WS_CHILD, 200, 66);
    const struct {
        const WCHAR* label;
        int id;
    } rows[] = {
        {TEXT("Frame size:"), kSizeId}, {TEXT("Pixel format:"), kPixelFormatId}, {TEXT("Frame rate:"), kFrameRateId}};
    short y = 7;
    for (const auto& row : rows) {
        AddControl(t, kStaticClass, IDC_STATIC, SS_LEFT, 7, static_cast<short>(y + 2), 60, 8, row.label);
        AddControl(t, kComboBoxClass, row.id, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 70, y, 120, 80);
        y = static_cast<short>(y + 18);
    }
    return t;
}

void StreamFormatPage::Fill() {
    // A format the pin streams but does not list shows as the nearest one it lists.
    ShowChoice();
}

// Matches width, height and subtype exactly. When the pin lists the same pair twice, the first
// listed capability wins.
const StreamFormatPage::Capability* StreamFormatPage::CapabilityFor(const Choice& c) const {
    for (const Capability& cap : caps_)
        if (cap.size.cx == c.size.cx && cap.size.cy == c.size.cy && cap.subtype == c.subtype) return &cap;
    return nullptr;
}

void StreamFormatPage::ShowChoice() {
    // Each size is listed once, in the order the pin first lists it.
    sizes_.clear();
    for (const Capability& cap : caps_)
        if (std::none_of(sizes_.begin(), sizes_.end(),
                         [&](SIZE s) { return s.cx == cap.size.cx && s.cy == cap.size.cy; }))
            sizes_.push_back(cap.size);
    auto sizeAt = std::find_if(sizes_.begin(), sizes_.end(),
                               [&](SIZE s) { return s.cx == chosen_.size.cx && s.cy == chosen_.size.cy; });
    // A size the pin does not offer falls back to the first listed one. caps_ is never empty after
    // AttachObjects, so begin() is a real entry.
    if (sizeAt == sizes_.end()) sizeAt = sizes_.begin();
    chosen_.size = *sizeAt;

    subtypes_.clear();
    for (const Capability& cap : caps_)
        if (cap.size.cx == chosen_.size.cx && cap.size.cy == chosen_.size.cy &&
            std::find(subtypes_.begin(), subtypes_.end(), cap.subtype) == subtypes_.end())
            subtypes_.push_back(cap.subtype);
    // Every listed size came from a capability, so it has at least one subtype. Falling back to
    // the first one therefore always works, and CapabilityFor then finds a match, which makes cap
    // non-null below.
    auto subtypeAt = std::find(subtypes_.begin(), subtypes_.end(), chosen_.subtype);
    if (subtypeAt == subtypes_.end()) subtypeAt = subtypes_.begin();
    chosen_.subtype = *subtypeAt;

    const Capability* cap = CapabilityFor(chosen_);
    durations_.clear();
    // Each common rate becomes a rounded duration (7.5 fps gives 1,333,333) and is kept only
    // inside the capability's range. The range's two ends and the current duration are added next,
    // unless one already listed is within half a percent (|l − d| × 200 < d). For example, a
    // current 333,334 is within 1 of the listed 333,333 and is not added again.
    for (double rate : kCommonRates) {
        auto d = static_cast<REFERENCE_TIME>(std::llround(kUnitsPerSecond / rate));
        if (d >= cap->minDuration && d <= cap->maxDuration) durations_.push_back(d);
    }
    // The ends of the range and the current rate join them unless a listed rate is as good as the same.
    for (REFERENCE_TIME d : {cap->minDuration, cap->maxDuration, chosen_.duration})
        if (d >= cap->minDuration && d <= cap->maxDuration &&
            std::none_of(durations_.begin(), durations_.end(),
                         [d](REFERENCE_TIME l) { return std::llabs(l - d) * 200 < d; }))
            durations_.push_back(d);
    // Sorted by duration, the list runs from the fastest rate to the slowest.
    std::sort(durations_.begin(), durations_.end());
    // The rate stays where it can; else the nearest one the format takes.
    auto nearest = std::min_element(durations_.begin(), durations_.end(), [&](REFERENCE_TIME a, REFERENCE_TIME b) {
        return std::llabs(a - chosen_.duration) < std::llabs(b - chosen_.duration);
    });
    chosen_.duration = *nearest;

    std::vector<WString> items;
    for (SIZE s : sizes_) items.push_back(SizeText(s));
    // The iterators found above give the selected indexes, so each list shows chosen_.
    FillList(window(), kSizeId, items, static_cast<size_t>(sizeAt - sizes_.begin()));
    items.clear();
    for (const GUID& g : subtypes_) items.push_back(PixelFormatName(g));
    FillList(window(), kPixelFormatId, items, static_cast<size_t>(subtypeAt - subtypes_.begin()));
    items.clear();
    for (REFERENCE_TIME d : durations_) items.push_back(RateText(d));
    FillList(window(), kFrameRateId, items, static_cast<size_t>(nearest - durations_.begin()));
}

void StreamFormatPage::OnCommand(int id, int code) {
    // Only a changed list selection matters, and nothing is done after DetachObjects.
    if (code != CBN_SELCHANGE || !config_) return;
    LRESULT index = SendMessageW(GetDlgItem(window(), id), CB_GETCURSEL, 0, 0);
    // CB_ERR, which is -1, means nothing is selected.
    if (index < 0) return;
    auto at = static_cast<size_t>(index);
    // Each index is checked against its vector, so an unknown control id or an out-of-range index
    // changes nothing.
    if (id == kSizeId && at < sizes_.size())
        chosen_.size = sizes_[at];
    else if (id == kPixelFormatId && at < subtypes_.size())
        chosen_.subtype = subtypes_[at];
    else if (id == kFrameRateId && at < durations_.size())
        chosen_.duration = durations_[at];
    else
        return;
    // A new size can change which pixel formats and rates exist, so the whole choice is reconciled
    // and all three lists are refilled.
    ShowChoice();
    // Choosing the applied format again clears the dirty state.
    SetDirty(!(chosen_ == applied_));
}

HRESULT StreamFormatPage::Commit() {
    const Capability* cap = CapabilityFor(chosen_);
    if (!config_ || !cap) return E_UNEXPECTED;
    // The listed capability's type supplies everything except the frame duration, which is the
    // only field changed.
    MediaType type = cap->type;
    type.videoInfo()->AvgTimePerFrame = chosen_.duration;
    HRESULT hr = config_->SetFormat(type.ptr());
    if (FAILED(hr)) {
        TLOG_WARNING(kLog, "the pin refused the chosen format: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    // applied_ moves only when the pin accepts the format. After a refusal it keeps the earlier
    // format.
    applied_ = chosen_;
    return S_OK;
}

}  // namespace tarnelo
