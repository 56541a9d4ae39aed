/*
 * Wraps one V4L2 capture node. Every request goes through Ioctl, which retries EINTR, logs
 * failures and marks the device lost on its first ENODEV. EnumerateModes walks formats, then
 * sizes, then frame intervals, and keeps the result in modes_. QueryCapabilities keeps the card
 * name, port path and USB serial. Reopen and ReopenTheOnlyLikeIt compare other nodes against those
 * values and modes_ to find the same camera after it is unplugged, so both of those earlier calls
 * must have run first. Frame durations move between V4L2 fractions of a second and 100-ns units
 * through IntervalFromFraction and FractionFromInterval.
 */
#include "devices/v4l2/v4l2_device.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <utility>

#include "log.h"
#include "media/h264_decoder.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "v4l2";
// One REFERENCE_TIME unit is 100 ns, so one second is ten million units.
constexpr int64_t kUnitsPerSecond = 10'000'000;
// Sizes offered from within a driver's range of sizes, largest first.
constexpr std::pair<uint32_t, uint32_t> kCommonSizes[] = {{1920, 1080}, {1280, 720}, {1024, 768}, {800, 600},
                                                          {640, 480},   {640, 360},  {352, 288},  {320, 240},
                                                          {176, 144},   {160, 120}};

// Lists the frame durations the driver gives for one format and size, in 100-ns units. Discrete
// entries are read index by index until the driver stops answering. A stepwise or continuous entry
// yields only its two ends, shorter first; a zero end or a repeated end is left out, and the step
// is not used.
std::vector<REFERENCE_TIME> IntervalsOf(V4l2Device& device, uint32_t fourcc, uint32_t width, uint32_t height) {
    std::vector<REFERENCE_TIME> intervals;
    for (uint32_t i = 0;; ++i) {
        v4l2_frmivalenum e{};
        e.index = i;
        e.pixel_format = fourcc;
        e.width = width;
        e.height = height;
        // EINVAL ends the list; a driver without the request gives none.
        if (device.Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &e, "VIDIOC_ENUM_FRAMEINTERVALS", {EINVAL, ENOTTY}) != 0) break;
        if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // A fraction with a zero denominator comes back as 0 and is dropped here.
            if (REFERENCE_TIME t = IntervalFromFraction(e.discrete); t > 0) intervals.push_back(t);
            continue;
        }
        REFERENCE_TIME lo = IntervalFromFraction(e.stepwise.min), hi = IntervalFromFraction(e.stepwise.max);
        if (lo > 0) intervals.push_back(lo);
        if (hi > 0 && hi != lo) intervals.push_back(hi);
        // A range is reported as the single entry at index 0, so there is nothing further to ask
        // for.
        break;
    }
    return intervals;
}

}  // namespace

// Gives 0 when the driver listed no durations, the same value a zero-denominator fraction gives.
REFERENCE_TIME V4l2Mode::MinInterval() const {
    return intervals.empty() ? 0 : *std::min_element(intervals.begin(), intervals.end());
}

REFERENCE_TIME V4l2Mode::MaxInterval() const {
    return intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
}

// H.264 counts only while the decoder is available, so without it EnumerateModes skips H.264 sizes
// altogether.
bool IsStreamedFourcc(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_NV12 ||
           (fourcc == V4L2_PIX_FMT_H264 && H264FrameDecoder::Available());
}

// The multiplication is done in 64 unsigned bits before dividing, so a 32-bit numerator cannot
// overflow. For example, 1/30 s gives 10,000,000 / 30 = 333333 units, truncated.
REFERENCE_TIME IntervalFromFraction(const v4l2_fract& f) {
    if (f.denominator == 0) return 0;
    return static_cast<REFERENCE_TIME>(static_cast<uint64_t>(f.numerator) * kUnitsPerSecond / f.denominator);
}

// Builds interval/10,000,000 and reduces it by the greatest common divisor. 400000 becomes 1/25,
// while 333333 shares no factor with ten million and stays 333333/10000000. Zero or negative input
// is clamped to 1 unit and larger input to UINT32_MAX, so both fields fit in 32 bits.
v4l2_fract FractionFromInterval(REFERENCE_TIME interval) {
    int64_t n = std::clamp<int64_t>(interval, 1, UINT32_MAX);
    int64_t d = kUnitsPerSecond;
    int64_t g = std::gcd(n, d);
    return v4l2_fract{static_cast<uint32_t>(n / g), static_cast<uint32_t>(d / g)};
}

std::unique_ptr<V4l2Device> V4l2Device::Open(std::shared_ptr<V4l2DeviceOps> ops, std::string path) {
    // Opened non-blocking so that dequeuing with no frame ready returns EAGAIN instead of waiting.
    // Close-on-exec keeps the descriptor out of child processes.
    int fd = ops->Open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is copied at once, before the logging calls can change it.
        int error = errno;
        const char* hint = error == EACCES  ? " (is the user in the video group?)"
                           : error == EBUSY ? " (in use by another program)"
                                            : "";
        TLOG_ERROR(kLog, "open %s: %s%s", path.c_str(), std::strerror(error), hint);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it; hence the explicit new.
    return std::unique_ptr<V4l2Device>(new V4l2Device(std::move(ops), std::move(path), fd));
}

V4l2Device::V4l2Device(std::shared_ptr<V4l2DeviceOps> ops, std::string path, int fd)
    : ops_(std::move(ops)), path_(std::move(path)), fd_(fd) {}

V4l2Device::~V4l2Device() { ops_->Close(fd()); }

// Returns 0 on success, or the errno of the failure. That errno is logged unless it is listed in
// quiet.
int V4l2Device::Ioctl(unsigned long request, void* arg, const char* name, std::initializer_list<int> quiet) {
    int r;
    do r = ops_->Ioctl(fd(), request, arg);
    while (r < 0 && errno == EINTR);
    if (r >= 0) return 0;
    int error = errno;
    // The exchange both marks the device lost and reports whether it already was. The first ENODEV
    // still logs, and later ones stay silent, even when they come from other threads.
    bool alreadyLost = error == ENODEV && lost_.exchange(true, std::memory_order_relaxed);
    if (!alreadyLost && std::find(quiet.begin(), quiet.end(), error) == quiet.end())
        TLOG_ERROR(kLog, "%s on %s: %s", name, path_.c_str(), std::strerror(error));
    return error;
}

// Stores the card name, port path and USB serial as the identity Reopen later compares against.
// The fixed-size fields are read with strnlen, so a name that fills its whole field without a
// terminator still ends inside it.
bool V4l2Device::QueryCapabilities(std::string* card, uint32_t* caps, std::string* busInfo) {
    v4l2_capability c{};
    if (Ioctl(VIDIOC_QUERYCAP, &c, "VIDIOC_QUERYCAP") != 0) return false;
    const char* name = reinterpret_cast<const char*>(c.card);
    card->assign(name, strnlen(name, sizeof c.card));
    const char* bus = reinterpret_cast<const char*>(c.bus_info);
    busInfo_.assign(bus, strnlen(bus, sizeof c.bus_info));
    card_ = *card;
    serial_ = ops_->UsbSerial(path_);
    if (busInfo) *busInfo = busInfo_;
    *caps = (c.capabilities & V4L2_CAP_DEVICE_CAPS) ? c.device_caps : c.capabilities;
    return true;
}

// Scans nodes in number order and takes the first that matches: it opens, answers QUERYCAP, has
// the same card name, can capture video, and has the same port or the same non-empty serial. Each
// non-matching descriptor is closed at once. Only when nothing matched and the camera has no
// serial is the wider search tried.
bool V4l2Device::Reopen() {
    for (const std::string& path : ops_->ListNodes()) {
        int fd = ops_->Open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability c{};
        std::string bus;
        bool same = false;
        // The raw ops call is used because the candidate is not this device yet, so a failure here
        // is neither logged nor counted as lost.
        if (ops_->Ioctl(fd, VIDIOC_QUERYCAP, &c) == 0) {
            const char* name = reinterpret_cast<const char*>(c.card);
            const char* port = reinterpret_cast<const char*>(c.bus_info);
            bus.assign(port, strnlen(port, sizeof c.bus_info));
            uint32_t caps = (c.capabilities & V4L2_CAP_DEVICE_CAPS) ? c.device_caps : c.capabilities;
            // The same port path, or the same serial number in another port; without either, the node's own
            // name is all there is to go by.
            const bool samePort = bus == busInfo_ && (!busInfo_.empty() || path == path_);
            const bool sameSerial = !serial_.empty() && ops_->UsbSerial(path) == serial_;
            same = std::string(name, strnlen(name, sizeof c.card)) == card_ && (caps & V4L2_CAP_VIDEO_CAPTURE) &&
                   (samePort || sameSerial);
        }
        if (!same) {
            ops_->Close(fd);
            continue;
        }
        // The swap puts the new descriptor in place and hands back the old one to close. Clearing
        // lost_ lets the next ENODEV log again.
        ops_->Close(fd_.exchange(fd));
        lost_.store(false);
        if (path != path_) TLOG_INFO(kLog, "%s is back as %s", path_.c_str(), path.c_str());
        if (bus != busInfo_)
            TLOG_INFO(kLog, "%s (serial %s) is back in port %s", path.c_str(), serial_.c_str(), bus.c_str());
        // path_ and busInfo_ follow the camera, so a later loss is searched for from its new
        // place.
        path_ = path;
        busInfo_ = bus;
        return true;
    }
    if (serial_.empty() && ReopenTheOnlyLikeIt()) return true;
    TLOG_ERROR(kLog, "%s (%s) has not come back", path_.c_str(), busInfo_.c_str());
    return false;
}

namespace {
// True only for the same formats, sizes and durations in the same order. std::equal over both
// ranges also fails when the lengths differ.
bool SameModes(const std::vector<V4l2Mode>& a, const std::vector<V4l2Mode>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const V4l2Mode& x, const V4l2Mode& y) {
        return x.fourcc == y.fourcc && x.width == y.width && x.height == y.height && x.intervals == y.intervals;
    });
}
}  // namespace

// A camera without a serial number plugged into another port has nothing of its own to be known by; when it
// is the only camera without one that has its name and offers its formats, it is taken to be the same.
bool V4l2Device::ReopenTheOnlyLikeIt() {
    // Without modes from an earlier EnumerateModes there is nothing to compare, so no node can be
    // taken.
    if (modes_.empty()) return false;
    std::string found, foundBus;
    int alike = 0;
    for (const std::string& path : ops_->ListNodes()) {
        int fd = ops_->Open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // The probe owns fd and closes it at the end of each pass. Its QueryCapabilities also
        // reads that node's serial, which the check below requires to be empty.
        V4l2Device probe(ops_, path, fd);
        std::string card, bus;
        uint32_t caps = 0;
        if (!probe.QueryCapabilities(&card, &caps, &bus) || card != card_ || !(caps & V4L2_CAP_VIDEO_CAPTURE) ||
            !probe.serial_.empty() || !SameModes(probe.EnumerateModes(), modes_))
            continue;
        ++alike;
        found = path;
        foundBus = bus;
    }
    // No match and several matches are both refused; with two alike cameras there is no telling
    // which one this was.
    if (alike != 1) {
        if (alike > 1)
            TLOG_WARNING(kLog, "%d cameras like %s, none with a serial number: none is taken for it", alike,
                         path_.c_str());
        return false;
    }
    // The node is opened again because the probe that examined it has already closed its
    // descriptor.
    int fd = ops_->Open(found, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ops_->Close(fd_.exchange(fd));
    lost_.store(false);
    TLOG_INFO(kLog, "%s, without a serial number, is back as %s in port %s: the only camera of its name and formats",
              path_.c_str(), found.c_str(), foundBus.c_str());
    path_ = found;
    busInfo_ = foundBus;
    return true;
}

// Walks formats by index until EINVAL and skips those that are not streamed. For each kept format
// it walks the sizes and gives every size its own duration list. The result also replaces modes_,
// the list ReopenTheOnlyLikeIt matches against.
std::vector<V4l2Mode> V4l2Device::EnumerateModes() {
    std::vector<V4l2Mode> modes;
    for (uint32_t f = 0;; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(VIDIOC_ENUM_FMT, &desc, "VIDIOC_ENUM_FMT", {EINVAL}) != 0) break;
        if (!IsStreamedFourcc(desc.pixelformat)) {
            // %.4s prints the four bytes of the fourcc as characters.
            TLOG_DEBUG(kLog, "%s: pixel format %.4s is not streamed", path_.c_str(),
                       reinterpret_cast<const char*>(&desc.pixelformat));
            continue;
        }
        auto add = [&](uint32_t w, uint32_t h) {
            // A zero width or height makes no mode.
            if (w == 0 || h == 0) return;
            modes.push_back({desc.pixelformat, w, h, IntervalsOf(*this, desc.pixelformat, w, h)});
        };
        for (uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            // ENOTTY, from a driver without size enumeration, ends the loop quietly and leaves
            // that format with no modes.
            if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size, "VIDIOC_ENUM_FRAMESIZES", {EINVAL, ENOTTY}) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add(size.discrete.width, size.discrete.height);
                continue;
            }
            // A range: its largest size, the common sizes it holds, and its smallest.
            const v4l2_frmsize_stepwise& r = size.stepwise;
            // A zero step, or a continuous range, counts as a step of 1, which also keeps the
            // modulo below from dividing by zero.
            const uint32_t stepX = size.type == V4L2_FRMSIZE_TYPE_STEPWISE && r.step_width ? r.step_width : 1;
            const uint32_t stepY = size.type == V4L2_FRMSIZE_TYPE_STEPWISE && r.step_height ? r.step_height : 1;
            add(r.max_width, r.max_height);
            for (const auto& [w, h] : kCommonSizes) {
                bool inside = w >= r.min_width && w <= r.max_width && h >= r.min_height && h <= r.max_height;
                // inside is checked first, so the unsigned subtraction cannot wrap.
                bool onStep = inside && (w - r.min_width) % stepX == 0 && (h - r.min_height) % stepY == 0;
                // Both ends of the range are added separately, so they are skipped here to avoid
                // duplicates.
                bool anEnd = (w == r.max_width && h == r.max_height) || (w == r.min_width && h == r.min_height);
                if (onStep && !anEnd) add(w, h);
            }
            // For a continuous range from 160x120 to 1280x720 this yields 1280x720, then 800x600,
            // 640x480, 640x360, 352x288, 320x240 and 176x144, then 160x120. 1920x1080 and 1024x768
            // lie outside the range. A range of one size adds it only once.
            if (r.min_width != r.max_width || r.min_height != r.max_height) add(r.min_width, r.min_height);
            // A range is the single entry at index 0, so there is no next size to ask for.
            break;
        }
    }
    modes_ = modes;
    return modes;
}

bool V4l2Device::GetFormat(V4l2PixFormat* format) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Reads the driver's current capture format, including its line stride and buffer size.
    if (Ioctl(VIDIOC_G_FMT, &f, "VIDIOC_G_FMT") != 0) return false;
    *format = {f.fmt.pix.pixelformat, f.fmt.pix.width, f.fmt.pix.height, f.fmt.pix.bytesperline, f.fmt.pix.sizeimage};
    return true;
}

bool V4l2Device::SetFormat(uint32_t fourcc, uint32_t width, uint32_t height, V4l2PixFormat* actual) {
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = fourcc;
    f.fmt.pix.width = width;
    f.fmt.pix.height = height;
    // Progressive frames are requested.
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (Ioctl(VIDIOC_S_FMT, &f, "VIDIOC_S_FMT") != 0) return false;
    *actual = {f.fmt.pix.pixelformat, f.fmt.pix.width, f.fmt.pix.height, f.fmt.pix.bytesperline, f.fmt.pix.sizeimage};
    return true;
}

bool V4l2Device::GetFrameInterval(REFERENCE_TIME* interval, bool* settable) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // ENOTTY or EINVAL means the driver has no stream parameters; that still counts as success,
    // with no duration and nothing settable.
    if (Ioctl(VIDIOC_G_PARM, &p, "VIDIOC_G_PARM", {ENOTTY, EINVAL}) != 0) {
        *interval = 0;
        *settable = false;
        return true;  // a driver without stream parameters has a fixed rate
    }
    *settable = (p.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0;
    *interval = IntervalFromFraction(p.parm.capture.timeperframe);
    return true;
}

int V4l2Device::SetFrameInterval(REFERENCE_TIME wanted, REFERENCE_TIME* actual) {
    v4l2_streamparm p{};
    p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Only the time per frame is filled in; the driver writes back the one it settled on.
    p.parm.capture.timeperframe = FractionFromInterval(wanted);
    if (int error = Ioctl(VIDIOC_S_PARM, &p, "VIDIOC_S_PARM")) return error;
    *actual = IntervalFromFraction(p.parm.capture.timeperframe);
    // A zero denominator written back is taken to mean the driver accepted the wanted duration as
    // it was.
    if (*actual == 0) *actual = wanted;
    return 0;
}

int V4l2Device::QueryControl(uint32_t id, v4l2_queryctrl* control) {
    *control = v4l2_queryctrl{};
    control->id = id;
    return Ioctl(VIDIOC_QUERYCTRL, control, "VIDIOC_QUERYCTRL", {EINVAL});
}

std::vector<V4l2Control> V4l2Device::ListControls() {
    std::vector<V4l2Control> controls;
    uint32_t after = 0;
    for (;;) {
        V4l2Control c;
        // V4L2_CTRL_FLAG_NEXT_CTRL asks for the first control whose id is above after, starting
        // from 0.
        c.query.id = after | V4L2_CTRL_FLAG_NEXT_CTRL;
        // EINVAL ends the list.
        if (Ioctl(VIDIOC_QUERYCTRL, &c.query, "VIDIOC_QUERYCTRL", {EINVAL}) != 0) break;
        if (c.query.id <= after) break;  // a driver that does not move on
        after = c.query.id;
        // Class headings and disabled controls still advance after, so the walk continues past
        // them.
        if (c.query.type == V4L2_CTRL_TYPE_CTRL_CLASS || (c.query.flags & V4L2_CTRL_FLAG_DISABLED)) continue;
        c.menu = MenuItems(c.query);
        controls.push_back(std::move(c));
    }
    return controls;
}

std::vector<std::pair<int32_t, std::string>> V4l2Device::MenuItems(const v4l2_queryctrl& control) {
    std::vector<std::pair<int32_t, std::string>> items;
    if (control.type != V4L2_CTRL_TYPE_MENU && control.type != V4L2_CTRL_TYPE_INTEGER_MENU) return items;
    // Indexes a menu skips answer EINVAL.
    for (int64_t i = std::max(control.minimum, 0); i <= control.maximum && i < 1024; ++i) {
        v4l2_querymenu m{};
        m.id = control.id;
        m.index = static_cast<uint32_t>(i);
        if (Ioctl(VIDIOC_QUERYMENU, &m, "VIDIOC_QUERYMENU", {EINVAL}) != 0) continue;
        if (control.type == V4L2_CTRL_TYPE_MENU) {
            const char* name = reinterpret_cast<const char*>(m.name);
            items.emplace_back(static_cast<int32_t>(i), std::string(name, strnlen(name, sizeof m.name)));
        } else {
            // An integer menu item carries a 64-bit value, which is kept as decimal text.
            items.emplace_back(static_cast<int32_t>(i), std::to_string(static_cast<long long>(m.value)));
        }
    }
    return items;
}

int V4l2Device::GetControl(uint32_t id, int32_t* value) {
    v4l2_control c{id, 0};
    if (int error = Ioctl(VIDIOC_G_CTRL, &c, "VIDIOC_G_CTRL")) return error;
    *value = c.value;
    return 0;
}

int V4l2Device::SetControl(uint32_t id, int32_t value) {
    v4l2_control c{id, value};
    return Ioctl(VIDIOC_S_CTRL, &c, "VIDIOC_S_CTRL");
}

V4l2Mapping V4l2Device::Map(uint32_t offset, size_t length) {
    // Makes a shared, read-write mapping of the buffer at the offset QUERYBUF gave, on the
    // device's current descriptor.
    void* address = ops_->Mmap(length, PROT_READ | PROT_WRITE, MAP_SHARED, fd(), offset);
    if (address == MAP_FAILED) {
        TLOG_ERROR(kLog, "mmap on %s: %s", path_.c_str(), std::strerror(errno));
        // A default mapping has null data, which callers test to detect failure.
        return {};
    }
    // The returned mapping unmaps through the same ops when it is destroyed.
    return V4l2Mapping(*ops_, address, length);
}

}  // namespace tarnelo
