/*
 * Serves the control ioctls of an emulated node from its list of ControlEntry: queries, menu
 * queries, extended queries, single get/set, and extended get/try/set. A requested value passes
 * through CheckValue, which refuses or adjusts it, and SetControlValue stores it, logs it and
 * raises a value event, plus a flags event on the manual partner when an automatic mode changes.
 * Flags are worked out at query time, so a manual control reads as inactive while its automatic
 * partner holds any value but the one meaning manual. Two class headings are added for classes
 * that have at least one control; they carry no value.
 */
#include "controls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device.h"
#include "event_log.h"
#include "events.h"

namespace v4l2emu {

namespace {

// Controls whose manual value an automatic mode overrides: inactive while it is on.
struct AutoPair {
    uint32_t manual, automatic;
    int32_t manualValue;  // the automatic control's value that means manual
};
// For exposure, "manual" is V4L2_EXPOSURE_MANUAL; for the other automatic controls it is the
// boolean 0.
constexpr AutoPair kAutoPairs[] = {
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 0},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, 0},
};

// The stored inactive bit is replaced by one derived from the partner, but only when the partner
// exists on this node; otherwise the stored flags stand. With exposure_auto set to anything other
// than V4L2_EXPOSURE_MANUAL, exposure_absolute reads as inactive.
uint32_t ControlFlags(Instance& in, const ControlEntry& c) {
    for (const AutoPair& p : kAutoPairs) {
        if (p.manual != c.id) continue;
        if (ControlEntry* a = FindControl(in, p.automatic)) {
            bool automatic = a->value != p.manualValue;
            return (c.flags & ~V4L2_CTRL_FLAG_INACTIVE) | (automatic ? V4L2_CTRL_FLAG_INACTIVE : 0);
        }
    }
    return c.flags;
}

// Each letter at the start or after an underscore is upper-cased and underscores become spaces:
// "white_balance_temperature" becomes "White Balance Temperature".
std::string DriverName(const std::string& name) {
    std::string out;
    bool start = true;
    for (char ch : name) {
        if (ch == '_') {
            out.push_back(' ');
            start = true;
            continue;
        }
        out.push_back(start ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch);
        start = false;
    }
    return out;
}

// The struct is zeroed first so reserved fields read 0; snprintf truncates a name too long for the
// fixed field.
void FillQuery(Instance& in, const ControlEntry& c, v4l2_queryctrl* q) {
    *q = v4l2_queryctrl{};
    q->id = c.id;
    q->type = c.type;
    std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s", DriverName(c.name).c_str());
    q->minimum = c.minimum, q->maximum = c.maximum, q->step = c.step, q->default_value = c.defaultValue;
    q->flags = ControlFlags(in, c);
}

// The class headings drivers list ahead of their controls.
struct ClassControl {
    uint32_t id;
    const char* name;
};
constexpr ClassControl kClasses[] = {{V4L2_CID_USER_CLASS, "User Controls"},
                                     {V4L2_CID_CAMERA_CLASS, "Camera Controls"}};

// Compares only the class part of the ids.
bool HasClass(Instance& in, uint32_t classId) {
    return std::any_of(in.controls.begin(), in.controls.end(),
                       [&](const ControlEntry& c) { return V4L2_CTRL_ID2CLASS(c.id) == V4L2_CTRL_ID2CLASS(classId); });
}

// An id counts as a heading only when listed here and the node has a control of that class;
// otherwise it is looked up as an ordinary control.
bool IsClass(Instance& in, uint32_t id) {
    return std::any_of(std::begin(kClasses), std::end(kClasses),
                       [&](const ClassControl& k) { return k.id == id && HasClass(in, id); });
}

// The value a control takes for a request, or the error it is refused with.
int CheckValue(const ControlEntry& c, int32_t* value) {
    // A read-only control is refused before its value is looked at.
    if (c.flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
    int32_t v = *value;
    switch (c.type) {
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            // Outside the menu's range, or a gap in it.
            if (v < c.minimum || v > c.maximum) return ERANGE;
            if (std::none_of(c.menu.begin(), c.menu.end(), [&](auto& item) { return item.first == v; })) return EINVAL;
            break;
        // Any nonzero value becomes 1; a button accepts any value.
        case V4L2_CTRL_TYPE_BOOLEAN: v = v ? 1 : 0; break;
        case V4L2_CTRL_TYPE_BUTTON: break;
        default: {
            // Clamped into the range and onto the step, as UVC drivers do.
            v = std::clamp(v, c.minimum, c.maximum);
            // Rounds to the nearest step from the minimum; with min 0, max 10, step 4, the value 9
            // becomes (9 + 2) / 4 * 4 = 8.
            if (c.step > 1) v = c.minimum + (v - c.minimum + c.step / 2) / c.step * c.step;
            // Rounding can pass the maximum: there, 10 becomes 12, which is stepped back to 8.
            if (v > c.maximum) v -= c.step;
        }
    }
    *value = v;
    return 0;
}

int SetControlValue(Instance& in, const OpenFile* setter, uint32_t id, int32_t* value) {
    ControlEntry* c = FindControl(in, id);
    if (!c) return EINVAL;
    if (int error = CheckValue(*c, value)) return error;
    // A button stores nothing but is still logged and still raises a value event.
    if (c->type != V4L2_CTRL_TYPE_BUTTON) c->value = *value;
    Log().Line("video%d control %s 0x%08x = %d", in.number, c->name.c_str(), c->id, *value);
    // The adjusted value is what gets stored, logged and reported back through `value`.
    ControlChanged(in, *c, V4L2_EVENT_CTRL_CH_VALUE, setter);
    // An automatic mode turned on or off makes its manual control inactive or active.
    for (const AutoPair& p : kAutoPairs)
        if (p.automatic == id)
            if (const ControlEntry* manual = FindControl(in, p.manual))
                ControlChanged(in, *manual, V4L2_EVENT_CTRL_CH_FLAGS, setter);
    return 0;
}

}  // namespace

// Linear search; the first entry with the id wins.
ControlEntry* FindControl(Instance& in, uint32_t id) {
    for (ControlEntry& c : in.controls)
        if (c.id == id) return &c;
    return nullptr;
}

// The change bits are left for the caller to set.
void FillControlEvent(Instance& in, const ControlEntry& c, v4l2_event_ctrl* e) {
    *e = v4l2_event_ctrl{};
    e->type = c.type;
    e->value = c.value;
    e->flags = ControlFlags(in, c);
    e->minimum = c.minimum, e->maximum = c.maximum, e->step = c.step, e->default_value = c.defaultValue;
}

// Scaled separately on each side of the default: with min 0, default 128, max 255, the value 200
// gives 72/127 ≈ 0.57 and 64 gives -64/128 = -0.5. A zero span or a missing control gives 0.
double Fraction(const Instance& in, uint32_t id) {
    for (const ControlEntry& c : in.controls) {
        if (c.id != id) continue;
        double span = c.value >= c.defaultValue ? c.maximum - c.defaultValue : c.defaultValue - c.minimum;
        return span > 0 ? (c.value - c.defaultValue) / span : 0;
    }
    return 0;
}

// With NEXT_CTRL the answer is the smallest id above the given one among the node's controls and
// present class headings. So enumeration from 0 meets the user class heading before brightness,
// and a query with nothing left returns EINVAL, which ends the walk.
int QueryCtrl(Instance& in, v4l2_queryctrl* q) {
    uint32_t id = q->id;
    if (id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        uint32_t after = id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        uint32_t best = UINT32_MAX;
        for (const ControlEntry& c : in.controls)
            if (c.id > after && c.id < best) best = c.id;
        for (const ClassControl& k : kClasses)
            if (k.id > after && k.id < best && HasClass(in, k.id)) best = k.id;
        if (best == UINT32_MAX) return EINVAL;
        id = best;
    }
    // A heading is reported as a read-only, write-only class control with no range.
    for (const ClassControl& k : kClasses) {
        if (k.id != id || !HasClass(in, k.id)) continue;
        *q = v4l2_queryctrl{};
        q->id = id;
        q->type = V4L2_CTRL_TYPE_CTRL_CLASS;
        q->flags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;
        std::snprintf(reinterpret_cast<char*>(q->name), sizeof q->name, "%s", k.name);
        return 0;
    }
    ControlEntry* c = FindControl(in, id);
    if (!c) return EINVAL;
    FillQuery(in, *c, q);
    return 0;
}

// Only menu and integer-menu controls have items; an index the menu lacks is EINVAL.
int QueryMenu(Instance& in, v4l2_querymenu* m) {
    ControlEntry* c = FindControl(in, m->id);
    if (!c || (c->type != V4L2_CTRL_TYPE_MENU && c->type != V4L2_CTRL_TYPE_INTEGER_MENU)) return EINVAL;
    for (auto& [index, name] : c->menu) {
        if (static_cast<uint32_t>(index) != m->index) continue;
        // Zeroing clears the union, so id and index are saved and restored around it.
        uint32_t id = m->id, at = m->index;
        *m = v4l2_querymenu{};
        m->id = id, m->index = at;
        if (c->type == V4L2_CTRL_TYPE_MENU)
            std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "%s", name.c_str());
        else
            m->value = std::strtoll(name.c_str(), nullptr, 10);
        return 0;
    }
    return EINVAL;
}

// Built on QueryCtrl so NEXT_CTRL enumeration and class headings behave the same; every control is
// reported as one 4-byte element.
int QueryExtCtrl(Instance& in, v4l2_query_ext_ctrl* q) {
    v4l2_queryctrl base{};
    base.id = q->id;
    if (int error = QueryCtrl(in, &base)) return error;
    *q = v4l2_query_ext_ctrl{};
    q->id = base.id;
    q->type = base.type;
    std::memcpy(q->name, base.name, sizeof base.name);
    q->minimum = base.minimum, q->maximum = base.maximum, q->step = static_cast<uint64_t>(base.step);
    q->default_value = base.default_value;
    q->flags = base.flags;
    q->elem_size = 4;
    q->elems = 1;
    return 0;
}

int Ctrl(Instance& in, const OpenFile& f, unsigned long request, v4l2_control* c) {
    // A class heading has no value to read or write.
    if (IsClass(in, c->id)) return EACCES;
    // The value written back is the one actually stored, after clamping and stepping.
    if (request == VIDIOC_S_CTRL) return SetControlValue(in, &f, c->id, &c->value);
    ControlEntry* e = FindControl(in, c->id);
    if (!e) return EINVAL;
    if (e->flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
    c->value = e->value;
    return 0;
}

// As UVC drivers check them: every control first (error_idx: the count, or for TRY the one refused), then
// each in turn (error_idx: the one that failed).
int ExtCtrls(Instance& in, const OpenFile& f, unsigned long request, v4l2_ext_controls* x) {
    // Any `which` other than the current or default values is a class id that every listed control
    // must belong to.
    const bool byClass = x->which != V4L2_CTRL_WHICH_CUR_VAL && x->which != V4L2_CTRL_WHICH_DEF_VAL;
    // Requests (the request API) are not supported; a default value cannot be set.
    if (x->which == V4L2_CTRL_WHICH_REQUEST_VAL) return EINVAL;
    if (request != VIDIOC_G_EXT_CTRLS && x->which == V4L2_CTRL_WHICH_DEF_VAL) return EINVAL;
    // The first pass checks ids and access without changing anything, so a bad control leaves
    // every value as it was.
    for (uint32_t i = 0; i < x->count; ++i) {
        const uint32_t id = x->controls[i].id;
        const ControlEntry* e = FindControl(in, id);
        // Checked in this order: wrong class, class heading, unknown id, then write-only for get
        // or read-only for try and set.
        int error = (byClass && V4L2_CTRL_ID2WHICH(id) != x->which) ? EINVAL
                    : IsClass(in, id)                               ? EACCES
                    : !e                                            ? EINVAL
                    : request == VIDIOC_G_EXT_CTRLS ? ((e->flags & V4L2_CTRL_FLAG_WRITE_ONLY) ? EACCES : 0)
                                                    : ((e->flags & V4L2_CTRL_FLAG_READ_ONLY) ? EACCES : 0);
        if (error) {
            x->error_idx = request == VIDIOC_TRY_EXT_CTRLS ? i : x->count;
            return error;
        }
    }
    for (uint32_t i = 0; i < x->count; ++i) {
        v4l2_ext_control& c = x->controls[i];
        // Never null here: the first pass refused unknown ids.
        ControlEntry* e = FindControl(in, c.id);
        int error = 0;
        if (request == VIDIOC_G_EXT_CTRLS) {
            c.value = x->which == V4L2_CTRL_WHICH_DEF_VAL ? e->defaultValue : e->value;
        } else {
            int32_t value = c.value;
            // TRY only checks; SET stores as it goes, so a refusal at i leaves controls 0 .. i-1
            // already changed.
            error = request == VIDIOC_TRY_EXT_CTRLS ? CheckValue(*e, &value) : SetControlValue(in, &f, c.id, &value);
            if (!error) c.value = value;
        }
        if (error) {
            x->error_idx = i;
            return error;
        }
    }
    return 0;
}
}  // namespace v4l2emu
