/*
 * Answers ioctl requests on an emulated video node, following which requests a UVC capture or
 * metadata node accepts. Dispatch sends media-node files to MediaRequest. Otherwise it locks the
 * instance, fails on a lost device, and asks Answered whether the node takes the request and
 * whether it changes state. State-changing requests get EBUSY when the file's priority is below
 * the node's, which Priority takes as the highest over all open files. Accepted requests go to
 * format, control, event and buffer handlers; those given the held lock may wait on it or release
 * it while the streaming thread stops.
 */
#include "requests.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "controls.h"
#include "device.h"
#include "events.h"
#include "media.h"
#include "formats.h"
#include "streaming.h"

namespace v4l2emu {

namespace {

// device_caps describe this node alone. capabilities is V4L2_CAP_DEVICE_CAPS joined with the caps
// of every node the device has, where a node with no sizes counts as metadata.
int QueryCap(Instance& in, v4l2_capability* c) {
    *c = v4l2_capability{};
    const Device& d = in.device;
    std::snprintf(reinterpret_cast<char*>(c->driver), sizeof c->driver, "%s", d.desc.driver.c_str());
    std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", d.card.c_str());
    std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "%s", d.busInfo.c_str());
    // A description version of 0 falls back to the same fixed packed version the media node
    // reports.
    c->version = d.desc.driverVersion ? d.desc.driverVersion : (6u << 16) | (1u << 8);
    c->device_caps = in.meta ? kMetaCaps : kCaptureCaps;
    c->capabilities = V4L2_CAP_DEVICE_CAPS;
    for (const NodeDescription& n : d.desc.nodes) c->capabilities |= n.sizes.empty() ? kMetaCaps : kCaptureCaps;
    return 0;
}

// No becomes ENOTTY; ChangesState is also checked against the node's priority.
enum class Answer { No, Yes, ChangesState };

// Which requests a node answers (a metadata node only its format and buffers), and which of them change
// its state and so are refused to an open file of lower priority than another's.
Answer Answered(const Instance& in, unsigned long request) {
    // The first switch lists what both kinds of node answer; a metadata node answers nothing more.
    switch (request) {
        case VIDIOC_QUERYCAP:
        case VIDIOC_ENUM_FMT:
        case VIDIOC_G_FMT:
        case VIDIOC_TRY_FMT:
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_PREPARE_BUF:
        case VIDIOC_EXPBUF:
        case VIDIOC_DQBUF: return Answer::Yes;
        case VIDIOC_S_FMT:
        case VIDIOC_REQBUFS:
        case VIDIOC_CREATE_BUFS:
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: return Answer::ChangesState;
        default: break;
    }
    if (in.meta) return Answer::No;
    switch (request) {
        case VIDIOC_ENUM_FRAMESIZES:
        case VIDIOC_ENUM_FRAMEINTERVALS:
        case VIDIOC_G_PARM:
        case VIDIOC_QUERYCTRL:
        case VIDIOC_QUERY_EXT_CTRL:
        case VIDIOC_QUERYMENU:
        case VIDIOC_G_CTRL:
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_TRY_EXT_CTRLS:
        case VIDIOC_SUBSCRIBE_EVENT:
        case VIDIOC_UNSUBSCRIBE_EVENT:
        case VIDIOC_DQEVENT:
        case VIDIOC_ENUMINPUT:
        case VIDIOC_G_INPUT:
        case VIDIOC_G_PRIORITY: return Answer::Yes;
        case VIDIOC_S_PARM:
        case VIDIOC_S_CTRL:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_S_INPUT:
        case VIDIOC_S_PRIORITY: return Answer::ChangesState;
        default: return Answer::No;
    }
}

// The node's priority: the highest of its open files'.
int Priority(const Instance& in) {
    // Starts from V4L2_PRIORITY_UNSET, the lowest value, which is also the result when the node
    // has no open files.
    int p = V4L2_PRIORITY_UNSET;
    for (const OpenFile* f : in.files) p = std::max(p, f->priority);
    return p;
}

}  // namespace

int Dispatch(OpenFile& f, unsigned long request, void* arg) {
    // Media-node files skip the instance checks here; MediaRequest does its own.
    if (f.media) return MediaRequest(f, request, arg);
    Instance& in = *f.instance;
    std::unique_lock lock(in.mutex);
    if (in.lost) return ENODEV;
    const Answer answer = Answered(in, request);
    if (answer == Answer::No) return ENOTTY;
    // This check comes after the ENOTTY check, so an unknown request with a null argument still
    // reports ENOTTY.
    if (!arg) return EFAULT;
    // A file whose priority equals the node's may change state. Example: with files at 2 and 3,
    // only the one at 3 may S_FMT, and the one at 2 gets EBUSY.
    if (answer == Answer::ChangesState && f.priority < Priority(in)) return EBUSY;
    switch (request) {
        case VIDIOC_QUERYCAP: return QueryCap(in, static_cast<v4l2_capability*>(arg));
        case VIDIOC_ENUM_FMT: return EnumFmt(in, static_cast<v4l2_fmtdesc*>(arg));
        case VIDIOC_ENUM_FRAMESIZES: return EnumFrameSizes(in, static_cast<v4l2_frmsizeenum*>(arg));
        case VIDIOC_ENUM_FRAMEINTERVALS: return EnumFrameIntervals(in, static_cast<v4l2_frmivalenum*>(arg));
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT: return Format(in, request, static_cast<v4l2_format*>(arg));
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: return Parm(in, request, static_cast<v4l2_streamparm*>(arg));
        case VIDIOC_QUERYCTRL: return QueryCtrl(in, static_cast<v4l2_queryctrl*>(arg));
        case VIDIOC_QUERY_EXT_CTRL: return QueryExtCtrl(in, static_cast<v4l2_query_ext_ctrl*>(arg));
        case VIDIOC_QUERYMENU: return QueryMenu(in, static_cast<v4l2_querymenu*>(arg));
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: return Ctrl(in, f, request, static_cast<v4l2_control*>(arg));
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_TRY_EXT_CTRLS: return ExtCtrls(in, f, request, static_cast<v4l2_ext_controls*>(arg));
        case VIDIOC_SUBSCRIBE_EVENT: return Subscribe(in, f, static_cast<v4l2_event_subscription*>(arg));
        case VIDIOC_UNSUBSCRIBE_EVENT: return Unsubscribe(f, static_cast<v4l2_event_subscription*>(arg));
        case VIDIOC_DQEVENT: return Dequeue(in, f, lock, static_cast<v4l2_event*>(arg));
        case VIDIOC_REQBUFS: return ReqBufs(in, f, lock, static_cast<v4l2_requestbuffers*>(arg));
        case VIDIOC_CREATE_BUFS: return CreateBufs(in, f, static_cast<v4l2_create_buffers*>(arg));
        case VIDIOC_EXPBUF: return ExportBuf(in, f, static_cast<v4l2_exportbuffer*>(arg));
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF:
        case VIDIOC_PREPARE_BUF:
        case VIDIOC_DQBUF: return QueryBuf(in, f, lock, request, static_cast<v4l2_buffer*>(arg));
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: return StreamOnOff(in, f, lock, request, static_cast<const int*>(arg));
        case VIDIOC_ENUMINPUT: {
            auto* i = static_cast<v4l2_input*>(arg);
            // The node has a single camera input, index 0.
            if (i->index > 0) return EINVAL;
            *i = v4l2_input{};
            std::snprintf(reinterpret_cast<char*>(i->name), sizeof i->name, "Camera 1");
            i->type = V4L2_INPUT_TYPE_CAMERA;
            return 0;
        }
        case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return 0;
        // Only input 0 can be selected, and selecting it changes nothing.
        case VIDIOC_S_INPUT: return *static_cast<int*>(arg) == 0 ? 0 : EINVAL;
        // Reports the node's priority, not this file's.
        case VIDIOC_G_PRIORITY: *static_cast<uint32_t*>(arg) = static_cast<uint32_t>(Priority(in)); return 0;
        case VIDIOC_S_PRIORITY: {
            uint32_t p = *static_cast<uint32_t*>(arg);
            // Only background through record are accepted, so a file cannot set itself back to
            // unset.
            if (p < V4L2_PRIORITY_BACKGROUND || p > V4L2_PRIORITY_RECORD) return EINVAL;
            f.priority = static_cast<int>(p);
            return 0;
        }
        default: return ENOTTY;
    }
}

}  // namespace v4l2emu
