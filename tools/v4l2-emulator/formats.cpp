/*
 * Answers the format ioctls of a capture node from its description: enumeration of pixel formats,
 * sizes and intervals, plus G/S/TRY_FMT and G/S_PARM, which read or set the Instance's current
 * entry, fourcc, size and interval. A requested size goes to the entry with the least non-shared
 * area, and intervals are compared in 100 ns units and moved to the nearest one an entry allows. A
 * metadata node answers only with the UVC metadata format. Results are 0 or an errno value.
 */
#include "formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "device.h"
#include "event_log.h"
#include "frame_painter.h"

namespace v4l2emu {

int64_t Units(const v4l2_fract& f) {
    // Truncates: 1/30 gives 333333. A zero denominator gives 0.
    return f.denominator ? static_cast<int64_t>(f.numerator) * 10'000'000 / f.denominator : 0;
}

v4l2_fract FromUnits(int64_t units) {
    if (units <= 0) return {0, 1};
    int64_t d = 10'000'000, g = std::gcd(units, d);
    // Reduced by the gcd: 5000000 units becomes 1/2, while 333333 stays 333333/10000000.
    return {static_cast<uint32_t>(units / g), static_cast<uint32_t>(d / g)};
}

// The interval of an entry nearest to the one asked for.
v4l2_fract NearestInterval(const IntervalSet& set, v4l2_fract want) {
    int64_t w = Units(want);
    if (set.kind == IntervalSet::Kind::Discrete) {
        if (set.discrete.empty()) return {0, 1};
        if (w <= 0) return set.discrete.front();
        // Ties keep the earlier fraction, since min_element returns the first smallest.
        return *std::min_element(set.discrete.begin(), set.discrete.end(),
                                 [&](const v4l2_fract& a, const v4l2_fract& b) {
                                     return std::llabs(Units(a) - w) < std::llabs(Units(b) - w);
                                 });
    }
    int64_t lo = Units(set.min), hi = Units(set.max), step = std::max<int64_t>(1, Units(set.step));
    // A zero or invalid request takes the minimum interval rather than the clamped end.
    if (w <= 0) return set.min;
    w = std::clamp(w, lo, hi);
    // Rounds to the nearest step from lo. With lo = 333333 (1/30), step 333333 and want 1/10
    // (1000000), (666667 + 166666) / 333333 = 2 steps, giving 999999.
    w = lo + (w - lo + step / 2) / step * step;
    if (w > hi) w = hi;
    // Keep the description's own fraction at the ends (1/30, not 333333/10000000).
    if (w == lo) return set.min;
    if (w == hi) return set.max;
    return FromUnits(w);
}

v4l2_fract FirstInterval(const IntervalSet& set) {
    // An empty discrete set gives 0/1.
    if (set.kind == IntervalSet::Kind::Discrete) return set.discrete.empty() ? v4l2_fract{0, 1} : set.discrete.front();
    return set.min;
}

bool HasIntervals(const IntervalSet& set) { return set.kind != IntervalSet::Kind::Discrete || !set.discrete.empty(); }

// The size an entry gives for a request, and how far it is from it (UVC's measure: area not shared).
uint64_t Fit(const SizeEntry& e, uint32_t w, uint32_t h, uint32_t* ow, uint32_t* oh) {
    if (e.kind == SizeEntry::Kind::Discrete) {
        *ow = e.width, *oh = e.height;
    } else {
        uint32_t sx = e.kind == SizeEntry::Kind::Continuous ? 1 : e.stepWidth;
        uint32_t sy = e.kind == SizeEntry::Kind::Continuous ? 1 : e.stepHeight;
        // Clamps into range, then rounds down onto the step grid from the minimum, so the result
        // never exceeds the request inside the range.
        uint32_t cw = std::clamp(w, e.minWidth, e.maxWidth), ch = std::clamp(h, e.minHeight, e.maxHeight);
        *ow = e.minWidth + (cw - e.minWidth) / sx * sx;
        *oh = e.minHeight + (ch - e.minHeight) / sy * sy;
    }
    uint64_t shared = static_cast<uint64_t>(std::min(w, *ow)) * std::min(h, *oh);
    // Treats both rectangles as anchored at the origin. Asking 1280x720 of a 640x480 entry gives
    // 921600 + 307200 - 2*307200 = 614400.
    return static_cast<uint64_t>(w) * h + static_cast<uint64_t>(*ow) * *oh - 2 * shared;
}

// The format the node takes for a request: its pixel format if offered (else the first one), the nearest size.
bool ChooseFormat(const NodeDescription& d, uint32_t fourcc, uint32_t w, uint32_t h, size_t* entry, uint32_t* ow,
                  uint32_t* oh) {
    if (d.sizes.empty()) return false;
    // An unknown pixel format falls back to the first entry's. This guarantees at least one match
    // below, so entry, ow and oh are always written.
    if (std::none_of(d.sizes.begin(), d.sizes.end(), [&](const SizeEntry& e) { return e.fourcc == fourcc; }))
        fourcc = d.sizes.front().fourcc;
    uint64_t best = UINT64_MAX;
    for (size_t i = 0; i < d.sizes.size(); ++i) {
        if (d.sizes[i].fourcc != fourcc) continue;
        uint32_t fw, fh;
        uint64_t distance = Fit(d.sizes[i], w, h, &fw, &fh);
        // Strict less-than: among equally near entries, the earliest in the description wins.
        if (distance < best) best = distance, *entry = i, *ow = fw, *oh = fh;
    }
    return true;
}

void Layout(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t* bytesPerLine, uint32_t* sizeImage) {
    *bytesPerLine = fourcc == V4L2_PIX_FMT_YUYV ? w * 2 : fourcc == V4L2_PIX_FMT_NV12 ? w : 0;
    *sizeImage = static_cast<uint32_t>(FramePainter::MaxFrameBytes(fourcc, w, h));
}

void FillPix(const Instance& in, uint32_t fourcc, uint32_t w, uint32_t h, v4l2_pix_format* pix) {
    *pix = v4l2_pix_format{};
    pix->width = w;
    pix->height = h;
    pix->pixelformat = fourcc;
    pix->field = V4L2_FIELD_NONE;
    pix->colorspace = V4L2_COLORSPACE_SRGB;
    Layout(fourcc, w, h, &pix->bytesperline, &pix->sizeimage);
}

const char* FormatDescription(uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV: return "YUYV 4:2:2";
        case V4L2_PIX_FMT_MJPEG: return "Motion-JPEG";
        case V4L2_PIX_FMT_NV12: return "Y/CbCr 4:2:0";
        case V4L2_PIX_FMT_H264: return "H.264";
        case V4L2_PIX_FMT_GREY: return "8-bit Greyscale";
        default: return "Video";
    }
}

std::vector<uint32_t> Fourccs(const NodeDescription& d) {
    std::vector<uint32_t> out;
    for (const SizeEntry& e : d.sizes)
        if (std::find(out.begin(), out.end(), e.fourcc) == out.end()) out.push_back(e.fourcc);
    return out;
}

int EnumFmt(Instance& in, v4l2_fmtdesc* f) {
    if (in.meta) {
        // A metadata node offers one format, at index 0 only.
        if (f->type != V4L2_BUF_TYPE_META_CAPTURE || f->index > 0) return EINVAL;
        uint32_t index = f->index, type = f->type;
        *f = v4l2_fmtdesc{};
        f->index = index, f->type = type;
        f->pixelformat = V4L2_META_FMT_UVC;
        std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "UVC Payload Header Metadata");
        return 0;
    }
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    std::vector<uint32_t> fourccs = Fourccs(in.desc);
    if (f->index >= fourccs.size()) return EINVAL;
    uint32_t index = f->index, type = f->type;
    *f = v4l2_fmtdesc{};
    f->index = index, f->type = type;
    f->pixelformat = fourccs[index];
    if (f->pixelformat == V4L2_PIX_FMT_MJPEG || f->pixelformat == V4L2_PIX_FMT_H264)
        f->flags = V4L2_FMT_FLAG_COMPRESSED;
    std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s",
                  FormatDescription(f->pixelformat));
    return 0;
}

int EnumFrameSizes(Instance& in, v4l2_frmsizeenum* s) {
    uint32_t seen = 0;
    for (const SizeEntry& e : in.desc.sizes) {
        if (e.fourcc != s->pixel_format) continue;
        // The index counts only the entries of the asked pixel format, in description order.
        if (seen++ != s->index) continue;
        uint32_t index = s->index, fourcc = s->pixel_format;
        *s = v4l2_frmsizeenum{};
        s->index = index, s->pixel_format = fourcc;
        if (e.kind == SizeEntry::Kind::Discrete) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {e.width, e.height};
        } else {
            s->type = e.kind == SizeEntry::Kind::Stepwise ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_CONTINUOUS;
            // Continuous sizes are reported with a step of 1.
            s->stepwise = {e.minWidth,  e.maxWidth,  e.kind == SizeEntry::Kind::Stepwise ? e.stepWidth : 1,
                           e.minHeight, e.maxHeight, e.kind == SizeEntry::Kind::Stepwise ? e.stepHeight : 1};
        }
        return 0;
    }
    return EINVAL;
}

const SizeEntry* EntryForSize(const NodeDescription& d, uint32_t fourcc, uint32_t w, uint32_t h) {
    for (const SizeEntry& e : d.sizes) {
        if (e.fourcc != fourcc) continue;
        if (e.kind == SizeEntry::Kind::Discrete) {
            if (e.width == w && e.height == h) return &e;
            continue;
        }
        uint32_t fw, fh;
        // Distance 0 means the size lies in range and exactly on the entry's step grid.
        if (Fit(e, w, h, &fw, &fh) == 0) return &e;
    }
    return nullptr;
}

int EnumFrameIntervals(Instance& in, v4l2_frmivalenum* i) {
    const SizeEntry* e = EntryForSize(in.desc, i->pixel_format, i->width, i->height);
    // Unknown sizes and entries with no intervals both give EINVAL.
    if (!e || !HasIntervals(e->intervals)) return EINVAL;
    uint32_t index = i->index, fourcc = i->pixel_format, w = i->width, h = i->height;
    const IntervalSet& set = e->intervals;
    if (set.kind == IntervalSet::Kind::Discrete) {
        if (index >= set.discrete.size()) return EINVAL;
        *i = v4l2_frmivalenum{};
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete = set.discrete[index];
    } else {
        // Stepwise and continuous sets enumerate as one item, at index 0.
        if (index > 0) return EINVAL;
        *i = v4l2_frmivalenum{};
        i->type = set.kind == IntervalSet::Kind::Stepwise ? V4L2_FRMIVAL_TYPE_STEPWISE : V4L2_FRMIVAL_TYPE_CONTINUOUS;
        i->stepwise = {set.min, set.max,
                       set.kind == IntervalSet::Kind::Stepwise ? set.step : v4l2_fract{1, 10'000'000}};
    }
    i->index = index, i->pixel_format = fourcc, i->width = w, i->height = h;
    return 0;
}

int Format(Instance& in, unsigned long request, v4l2_format* f) {
    if (in.meta) {
        if (f->type != V4L2_BUF_TYPE_META_CAPTURE) return EINVAL;
        // Fixed metadata format with a 1024-byte buffer size.
        f->fmt.meta = {V4L2_META_FMT_UVC, 1024};
        return 0;
    }
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (request == VIDIOC_G_FMT) {
        FillPix(in, in.fourcc, in.width, in.height, &f->fmt.pix);
        return 0;
    }
    size_t entry;
    uint32_t w, h;
    if (!ChooseFormat(in.desc, f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height, &entry, &w, &h))
        return EINVAL;
    uint32_t fourcc = in.desc.sizes[entry].fourcc;
    FillPix(in, fourcc, w, h, &f->fmt.pix);
    // TRY_FMT returns the adjusted format without touching the instance.
    if (request == VIDIOC_TRY_FMT) return 0;
    // The format cannot change while in.session is set.
    if (in.session) return EBUSY;
    in.entry = entry, in.fourcc = fourcc, in.width = w, in.height = h;
    // The rate stays as near to the old one as the new size allows.
    in.interval = NearestInterval(in.desc.sizes[entry].intervals, in.interval);
    Log().Line("video%d S_FMT %s %ux%u %u/%u", in.number, FourccText(fourcc).c_str(), w, h, in.interval.numerator,
               in.interval.denominator);
    return 0;
}

int Parm(Instance& in, unsigned long request, v4l2_streamparm* p) {
    if (in.meta || p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    // Intervals come from the entry chosen by the last S_FMT.
    const IntervalSet& set = in.desc.sizes[in.entry].intervals;
    if (request == VIDIOC_S_PARM) {
        // Unlike S_FMT, this refusal depends on in.streaming.
        if (in.streaming) return EBUSY;
        in.interval = NearestInterval(set, p->parm.capture.timeperframe);
        Log().Line("video%d S_PARM %u/%u", in.number, in.interval.numerator, in.interval.denominator);
    }
    uint32_t type = p->type;
    *p = v4l2_streamparm{};
    p->type = type;
    // TIMEPERFRAME is advertised only when the current entry has intervals.
    p->parm.capture.capability = HasIntervals(set) ? V4L2_CAP_TIMEPERFRAME : 0;
    p->parm.capture.timeperframe = in.interval;
    return 0;
}

}  // namespace v4l2emu
