#include "controls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device.h"
#include "event_log.h"

namespace v4l2emu {

namespace {

// Controls whose manual value an automatic mode overrides: inactive while it is on.
struct AutoPair {
    uint32_t manual, automatic;
    int32_t manualValue;  // the automatic control's value that means manual
};
constexpr AutoPair kAutoPairs[] = {
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 0},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, 0},
};

ControlEntry* FindControl(Instance& in, uint32_t id) {
    for (ControlEntry& c : in.controls)
        if (c.id == id) return &c;
    return nullptr;
}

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
constexpr ClassControl kClasses[] = {{V4L2_CID_USER_CLASS, "User Controls"}, {V4L2_CID_CAMERA_CLASS, "Camera Controls"}};

bool HasClass(Instance& in, uint32_t classId) {
    return std::any_of(in.controls.begin(), in.controls.end(),
                       [&](const ControlEntry& c) { return V4L2_CTRL_ID2CLASS(c.id) == V4L2_CTRL_ID2CLASS(classId); });
}

int SetControlValue(Instance& in, uint32_t id, int32_t* value) {
    ControlEntry* c = FindControl(in, id);
    if (!c) return EINVAL;
    if (c->flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
    int32_t v = *value;
    switch (c->type) {
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            if (std::none_of(c->menu.begin(), c->menu.end(), [&](auto& item) { return item.first == v; })) return EINVAL;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN: v = v ? 1 : 0; break;
        case V4L2_CTRL_TYPE_BUTTON: break;
        default: {
            // Clamped into the range and onto the step, as UVC drivers do.
            v = std::clamp(v, c->minimum, c->maximum);
            if (c->step > 1) v = c->minimum + (v - c->minimum + c->step / 2) / c->step * c->step;
            if (v > c->maximum) v -= c->step;
        }
    }
    if (c->type != V4L2_CTRL_TYPE_BUTTON) c->value = v;
    *value = v;
    Log().Line("video%d control %s 0x%08x = %d", in.number, c->name.c_str(), c->id, v);
    return 0;
}

}  // namespace

double Fraction(const Instance& in, uint32_t id) {
    for (const ControlEntry& c : in.controls) {
        if (c.id != id) continue;
        double span = c.value >= c.defaultValue ? c.maximum - c.defaultValue : c.defaultValue - c.minimum;
        return span > 0 ? (c.value - c.defaultValue) / span : 0;
    }
    return 0;
}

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

int QueryMenu(Instance& in, v4l2_querymenu* m) {
    ControlEntry* c = FindControl(in, m->id);
    if (!c || (c->type != V4L2_CTRL_TYPE_MENU && c->type != V4L2_CTRL_TYPE_INTEGER_MENU)) return EINVAL;
    for (auto& [index, name] : c->menu) {
        if (static_cast<uint32_t>(index) != m->index) continue;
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

int Ctrl(Instance& in, unsigned long request, v4l2_control* c) {
    if (request == VIDIOC_S_CTRL) return SetControlValue(in, c->id, &c->value);
    ControlEntry* e = FindControl(in, c->id);
    if (!e) return EINVAL;
    if (e->flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
    c->value = e->value;
    return 0;
}

int ExtCtrls(Instance& in, unsigned long request, v4l2_ext_controls* x) {
    for (uint32_t i = 0; i < x->count; ++i) {
        v4l2_ext_control& c = x->controls[i];
        ControlEntry* e = FindControl(in, c.id);
        if (!e) {
            x->error_idx = request == VIDIOC_G_EXT_CTRLS ? i : x->count;
            return EINVAL;
        }
        if (request == VIDIOC_G_EXT_CTRLS) {
            c.value = x->which == V4L2_CTRL_WHICH_DEF_VAL ? e->defaultValue : e->value;
        } else if (request == VIDIOC_TRY_EXT_CTRLS) {
            if (e->flags & V4L2_CTRL_FLAG_READ_ONLY) return x->error_idx = i, EACCES;
        } else {
            int32_t value = c.value;
            if (int error = SetControlValue(in, c.id, &value)) {
                x->error_idx = i;
                return error;
            }
            c.value = value;
        }
    }
    return 0;
}
}  // namespace v4l2emu
