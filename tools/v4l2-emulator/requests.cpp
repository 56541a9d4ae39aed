#include "requests.h"

#include <cerrno>
#include <cstdio>

#include "controls.h"
#include "device.h"
#include "formats.h"
#include "streaming.h"

namespace v4l2emu {

namespace {

int QueryCap(Instance& in, v4l2_capability* c) {
    *c = v4l2_capability{};
    const Device& d = in.device;
    std::snprintf(reinterpret_cast<char*>(c->driver), sizeof c->driver, "%s", d.desc.driver.c_str());
    std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", d.card.c_str());
    std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "%s", d.busInfo.c_str());
    c->version = d.desc.driverVersion ? d.desc.driverVersion : (6u << 16) | (1u << 8);
    c->device_caps = in.meta ? kMetaCaps : kCaptureCaps;
    c->capabilities = V4L2_CAP_DEVICE_CAPS;
    for (const NodeDescription& n : d.desc.nodes) c->capabilities |= n.sizes.empty() ? kMetaCaps : kCaptureCaps;
    return 0;
}

}  // namespace

int Dispatch(OpenFile& f, unsigned long request, void* arg) {
    Instance& in = *f.instance;
    std::unique_lock lock(in.mutex);
    if (in.lost) return ENODEV;
    if (!arg) return EFAULT;
    switch (request) {
        case VIDIOC_QUERYCAP: return QueryCap(in, static_cast<v4l2_capability*>(arg));
        case VIDIOC_ENUM_FMT: return EnumFmt(in, static_cast<v4l2_fmtdesc*>(arg));
        case VIDIOC_ENUM_FRAMESIZES: return in.meta ? EINVAL : EnumFrameSizes(in, static_cast<v4l2_frmsizeenum*>(arg));
        case VIDIOC_ENUM_FRAMEINTERVALS:
            return in.meta ? EINVAL : EnumFrameIntervals(in, static_cast<v4l2_frmivalenum*>(arg));
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT: return Format(in, request, static_cast<v4l2_format*>(arg));
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: return Parm(in, request, static_cast<v4l2_streamparm*>(arg));
        case VIDIOC_QUERYCTRL: return in.meta ? EINVAL : QueryCtrl(in, static_cast<v4l2_queryctrl*>(arg));
        case VIDIOC_QUERYMENU: return in.meta ? EINVAL : QueryMenu(in, static_cast<v4l2_querymenu*>(arg));
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: return in.meta ? EINVAL : Ctrl(in, request, static_cast<v4l2_control*>(arg));
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_TRY_EXT_CTRLS: return in.meta ? EINVAL : ExtCtrls(in, request, static_cast<v4l2_ext_controls*>(arg));
        case VIDIOC_REQBUFS: return ReqBufs(in, f, lock, static_cast<v4l2_requestbuffers*>(arg));
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_DQBUF: return QueryBuf(in, f, lock, request, static_cast<v4l2_buffer*>(arg));
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: return StreamOnOff(in, f, lock, request, static_cast<const int*>(arg));
        case VIDIOC_ENUMINPUT: {
            auto* i = static_cast<v4l2_input*>(arg);
            if (in.meta || i->index > 0) return EINVAL;
            *i = v4l2_input{};
            std::snprintf(reinterpret_cast<char*>(i->name), sizeof i->name, "Camera 1");
            i->type = V4L2_INPUT_TYPE_CAMERA;
            return 0;
        }
        case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return in.meta ? ENOTTY : 0;
        case VIDIOC_S_INPUT: return in.meta ? ENOTTY : *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
        case VIDIOC_G_PRIORITY: *static_cast<uint32_t*>(arg) = V4L2_PRIORITY_DEFAULT; return 0;
        default: return ENOTTY;
    }
}

}  // namespace v4l2emu
