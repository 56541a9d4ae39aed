/*
 * Simulates V4L2 capture nodes behind the device-operations interface. Each added Node becomes a
 * State; Open maps a new descriptor to that State, and Ioctl dispatches to Request, which reads
 * and changes the State as a driver would. Frames exist only as a count in pending until DQBUF
 * turns one into FramePayload bytes copied into the front queued buffer. Buffers are shared
 * between a State and mappings_, so a buffer mapped before Close or REQBUFS lives until Munmap.
 * One mutex guards everything, and every change that can alter a descriptor's readiness ends in
 * UpdateReadiness.
 */
#include "testing/v4l2_fake_devices.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tarnelo::testing {
namespace {

// Buffer i is named by offset i << 20 in QUERYBUF and Mmap: offset 3 << 20 maps buffer 3.
constexpr uint32_t kBufferSpacing = 1 << 20;  // the mmap offset of buffer i is i times this
// REQBUFS caps the count at this and writes the capped count back.
constexpr uint32_t kMaxBuffers = 8;

// Sets errno and returns -1, as the replaced system calls do; Mmap pairs it with MAP_FAILED
// through the comma operator.
int Fail(int error) {
    errno = error;
    return -1;
}

// Nanoseconds per frame, truncated: 1/30 gives 33,333,333. A zero denominator gives 0 instead of
// dividing.
int64_t IntervalNs(v4l2_fract f) {
    return f.denominator ? static_cast<int64_t>(f.numerator) * 1'000'000'000 / f.denominator : 0;
}

}  // namespace

V4l2FakeDevices::Node V4l2FakeDevices::Camera(std::string path, std::string card) {
    Node n;
    n.path = std::move(path);
    n.card = std::move(card);
    // Order matters: the first mode (YUYV 640x480 at 1/30) is the format after AddNode, and
    // SetFormat falls back to YUYV for an unknown fourcc.
    n.modes = {
        {V4L2_PIX_FMT_YUYV, 640, 480, {{1, 30}, {1, 15}}},
        {V4L2_PIX_FMT_YUYV, 1280, 720, {{1, 10}}},
        {V4L2_PIX_FMT_MJPEG, 640, 480, {{1, 30}}},
        {V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 30}}},
        {V4L2_PIX_FMT_GREY, 1280, 720, {{1, 30}}},
    };
    // Fields are id, minimum, maximum, step, default and current value; the 0..1 control is
    // reported as boolean.
    n.controls = {
        {V4L2_CID_BRIGHTNESS, -64, 64, 1, 0, 0},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600, 4600},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, 1, 1},
    };
    return n;
}

std::vector<uint8_t> V4l2FakeDevices::FramePayload(uint32_t sequence, uint32_t fourcc, uint32_t width,
                                                   uint32_t height) {
    if (fourcc == V4L2_PIX_FMT_MJPEG) {
        // Length cycles with sequence % 7 from 600 to 1200 bytes: sequence 9 gives 800. The bytes
        // mix index and sequence, so consecutive frames differ.
        std::vector<uint8_t> jpeg(600 + (sequence % 7) * 100);
        for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<uint8_t>(i * 5 + sequence * 11);
        jpeg[0] = 0xFF, jpeg[1] = 0xD8;
        jpeg[jpeg.size() - 2] = 0xFF, jpeg[jpeg.size() - 1] = 0xD9;
        return jpeg;
    }
    // Two bytes per pixel, as YUYV packs them: 640x480 gives 614,400 bytes. The i >> 9 term
    // changes the pattern every 512 bytes.
    std::vector<uint8_t> picture(static_cast<size_t>(width) * 2 * height);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 7 + sequence * 13) ^ (i >> 9));
    return picture;
}

int64_t V4l2FakeDevices::FrameTimestampNs(uint32_t sequence, v4l2_fract interval) {
    // Sequence 3 at 1/30: 1,000,000,000,000 + 3 × 33,333,333 = 1,000,099,999,999.
    int64_t ns = 1000'000'000'000 + sequence * IntervalNs(interval);
    // Dropping the sub-microsecond part (…999,000 above) lets DQBUF convert to a timeval without
    // loss.
    return ns / 1000 * 1000;
}

void V4l2FakeDevices::AddNode(Node node) {
    std::lock_guard lock(mutex_);
    auto s = std::make_unique<State>();
    // at(0) throws when the node has no modes or its first mode has no intervals, so every added
    // node needs both.
    const Mode& first = node.modes.at(0);
    s->format = {first.fourcc, first.width, first.height, first.intervals.at(0)};
    s->device = std::move(node);
    nodes_.push_back(std::move(s));
}

// Null for an unknown path. Open checks for it; the test controls below dereference the result, so
// they need a path that was added.
V4l2FakeDevices::State* V4l2FakeDevices::Find(const std::string& path) {
    for (auto& n : nodes_)
        if (n->device.path == path) return n.get();
    return nullptr;
}

// Aborts on an unknown path, since the const queries have no way to report one.
const V4l2FakeDevices::State& V4l2FakeDevices::Get(const std::string& path) const {
    for (auto& n : nodes_)
        if (n->device.path == path) return *n;
    std::abort();
}

void V4l2FakeDevices::EmitFrames(const std::string& path, int n) {
    std::lock_guard lock(mutex_);
    State* s = Find(path);
    // While the stream is off, frames are dropped rather than counted.
    if (!s->streaming) return;
    s->pending += n;
    UpdateReadiness(*s);
}

void V4l2FakeDevices::Unplug(const std::string& path) {
    std::lock_guard lock(mutex_);
    State* s = Find(path);
    // The State stays in nodes_, so open descriptors still resolve: they turn readable, and their
    // requests fail with ENODEV.
    s->gone = true;
    UpdateReadiness(*s);
}

void V4l2FakeDevices::SpoilFrames(const std::string& path, int n, Spoil how) {
    std::lock_guard lock(mutex_);
    State* s = Find(path);
    // Replaces any earlier count instead of adding to it.
    s->spoiled = n;
    s->spoil = how;
}

void V4l2FakeDevices::FailNext(const std::string& path, unsigned long request, int error) {
    std::lock_guard lock(mutex_);
    // One entry per request kind: a second FailNext for the same request overwrites the error.
    Find(path)->failures[request] = error;
}

int V4l2FakeDevices::OpenDescriptors() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(handles_.size());
}

size_t V4l2FakeDevices::Mappings() const {
    std::lock_guard lock(mutex_);
    return mappings_.size();
}

bool V4l2FakeDevices::Streaming(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return Get(path).streaming;
}

size_t V4l2FakeDevices::Buffers(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return Get(path).buffers.size();
}

V4l2FakeDevices::Format V4l2FakeDevices::CurrentFormat(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return Get(path).format;
}

int32_t V4l2FakeDevices::ControlValue(const std::string& path, uint32_t id) const {
    std::lock_guard lock(mutex_);
    for (const Control& c : Get(path).device.controls)
        if (c.id == id) return c.value;
    std::abort();
}

// Writing 1 to an eventfd makes it readable, and one read (no EFD_SEMAPHORE) resets it to zero.
// signalled_ mirrors that state and changes only when the write or read worked, so a failed
// attempt is retried on the next call. Only the owning descriptor of a streaming node with a
// pending frame and a queued buffer is ready; once the node is gone, every descriptor is.
void V4l2FakeDevices::UpdateReadiness(State& s) {
    for (auto& [fd, node] : handles_) {
        if (node != &s) continue;
        bool ready = s.gone || (s.streaming && s.owner == fd && s.pending > 0 && !s.queued.empty());
        bool& signalled = signalled_[fd];
        if (ready == signalled) continue;
        uint64_t v = 1;
        if (ready ? write(fd, &v, sizeof v) == sizeof v : read(fd, &v, sizeof v) == sizeof v) signalled = ready;
    }
}

std::vector<std::string> V4l2FakeDevices::ListNodes() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (auto& n : nodes_)
        if (!n->gone) paths.push_back(n->device.path);
    return paths;
}

int V4l2FakeDevices::Open(const std::string& path, int) {
    std::lock_guard lock(mutex_);
    State* s = Find(path);
    if (!s || s->gone) return Fail(ENOENT);
    // A real descriptor, so the real poll works on it; the flags argument is ignored.
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return -1;
    handles_[fd] = s;
    signalled_[fd] = false;
    // A new descriptor does not own the buffers, so it starts unready; the call only keeps
    // signalled_ in step.
    UpdateReadiness(*s);
    return fd;
}

int V4l2FakeDevices::Close(int fd) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(fd);
    if (it == handles_.end()) return Fail(EBADF);
    State& s = *it->second;
    // Only the owner's close ends the stream; closing another descriptor of the node leaves the
    // stream alone.
    if (s.owner == fd) {
        // Closing ends the stream; mapped buffers stay valid until unmapped.
        s.streaming = false;
        s.queued.clear();
        // Drops only this State's references; any buffer still in mappings_ stays alive there.
        s.buffers.clear();
        s.owner = -1;
    }
    handles_.erase(it);
    signalled_.erase(fd);
    return close(fd);
}

void* V4l2FakeDevices::Mmap(size_t length, int, int, int fd, off_t offset) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(fd);
    if (it == handles_.end()) return (Fail(EBADF), MAP_FAILED);
    State& s = *it->second;
    if (s.gone) return (Fail(ENODEV), MAP_FAILED);
    // Offset 2 << 20 gives index 2. An offset between buffers, a missing buffer or a length longer
    // than the buffer gives EINVAL.
    size_t index = static_cast<size_t>(offset) / kBufferSpacing;
    if (offset % kBufferSpacing || index >= s.buffers.size() || length > s.buffers[index]->size())
        return (Fail(EINVAL), MAP_FAILED);
    void* address = s.buffers[index]->data();
    // Keyed by address in a multimap: mapping the same buffer twice adds two entries, and each
    // needs its own Munmap.
    mappings_.emplace(address, Mapping{length, s.buffers[index]});
    return address;
}

int V4l2FakeDevices::Munmap(void* address, size_t length) {
    std::lock_guard lock(mutex_);
    auto it = mappings_.find(address);
    // The length must equal the mapped length; each call removes one entry.
    if (it == mappings_.end() || it->second.length != length) return Fail(EINVAL);
    mappings_.erase(it);
    return 0;
}

// The descriptors are real eventfds, so the system poll serves directly.
int V4l2FakeDevices::Poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

int V4l2FakeDevices::Ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(fd);
    if (it == handles_.end()) return Fail(EBADF);
    State& s = *it->second;
    if (s.gone) return Fail(ENODEV);
    // Checked after the ENODEV test and before the request runs, and consumed by the first
    // matching request.
    if (auto f = s.failures.find(request); f != s.failures.end()) {
        int error = f->second;
        s.failures.erase(f);
        return Fail(error);
    }
    int r = Request(s, fd, request, arg);
    // Runs after every request, failed ones included, because REQBUFS, QBUF, DQBUF, STREAMON and
    // STREAMOFF all change readiness.
    UpdateReadiness(s);
    return r;
}

// YUYV 640 wide with rowPadding 64: bytesperline 1344, sizeimage 1344 × 480 = 645,120. Other
// formats report no stride and width × height bytes.
void V4l2FakeDevices::Layout(const State& s, v4l2_pix_format* pix) const {
    pix->pixelformat = s.format.fourcc;
    pix->width = s.format.width;
    pix->height = s.format.height;
    pix->field = V4L2_FIELD_NONE;
    if (s.format.fourcc == V4L2_PIX_FMT_YUYV) {
        pix->bytesperline = s.format.width * 2 + s.device.rowPadding;
        pix->sizeimage = pix->bytesperline * s.format.height;
    } else {
        pix->bytesperline = 0;
        pix->sizeimage = s.format.width * s.format.height;
    }
}

void V4l2FakeDevices::SetFormat(State& s, v4l2_pix_format& pix) {
    // As drivers do: an unknown pixel format becomes the first, a size the nearest one offered.
    uint32_t fourcc = s.device.modes[0].fourcc;
    // The fourcc stays modes[0]'s unless some mode offers the requested one.
    for (const Mode& m : s.device.modes)
        if (m.fourcc == pix.pixelformat) fourcc = m.fourcc;
    const Mode* best = nullptr;
    int64_t bestDistance = 0;
    for (const Mode& m : s.device.modes) {
        if (m.fourcc != fourcc) continue;
        // Distance is the sum of the width and height differences. MJPEG 1000x600: 640x480 scores
        // 480, 1280x720 scores 400, so 1280x720 wins; on a tie, the strict < keeps the earlier
        // mode.
        int64_t d = std::llabs(int64_t(m.width) - pix.width) + std::llabs(int64_t(m.height) - pix.height);
        if (!best || d < bestDistance) best = &m, bestDistance = d;
    }
    // The current interval survives only if the new mode offers it: from 1/30 to YUYV 1280x720,
    // which offers only 1/10, the interval becomes 1/10.
    bool keep = std::any_of(best->intervals.begin(), best->intervals.end(), [&](const v4l2_fract& f) {
        return f.numerator == s.format.interval.numerator && f.denominator == s.format.interval.denominator;
    });
    s.format = {best->fourcc, best->width, best->height, keep ? s.format.interval : best->intervals[0]};
    Layout(s, &pix);
}

int V4l2FakeDevices::Request(State& s, int fd, unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* c = static_cast<v4l2_capability*>(arg);
            *c = v4l2_capability{};
            std::strncpy(reinterpret_cast<char*>(c->driver), "stand-in", sizeof c->driver);
            std::memcpy(c->card, s.device.card.data(), std::min(s.device.card.size(), sizeof c->card));
            c->device_caps = s.device.caps;
            // The device as a whole always adds capture and streaming to the node's own
            // device_caps.
            c->capabilities = s.device.caps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // Distinct fourccs in order of first appearance: Camera gives YUYV, MJPEG and GREY for
            // indexes 0, 1 and 2.
            std::vector<uint32_t> fourccs;
            for (const Mode& m : s.device.modes)
                if (std::find(fourccs.begin(), fourccs.end(), m.fourcc) == fourccs.end()) fourccs.push_back(m.fourcc);
            if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= fourccs.size()) return Fail(EINVAL);
            d->pixelformat = fourccs[d->index];
            // Only YUYV is reported without the compressed flag.
            d->flags = d->pixelformat == V4L2_PIX_FMT_YUYV ? 0 : V4L2_FMT_FLAG_COMPRESSED;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* e = static_cast<v4l2_frmsizeenum*>(arg);
            uint32_t seen = 0;
            for (const Mode& m : s.device.modes) {
                // The short-circuit counts only modes of the requested fourcc: YUYV index 1 is
                // 1280x720, while MJPEG index 2 runs past the end and gets EINVAL.
                if (m.fourcc != e->pixel_format || seen++ != e->index) continue;
                e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                e->discrete = {m.width, m.height};
                return 0;
            }
            return Fail(EINVAL);
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* e = static_cast<v4l2_frmivalenum*>(arg);
            for (const Mode& m : s.device.modes) {
                if (m.fourcc != e->pixel_format || m.width != e->width || m.height != e->height) continue;
                // An index past the size's intervals fails at once; a size no mode has falls
                // through to EINVAL.
                if (e->index >= m.intervals.size()) return Fail(EINVAL);
                e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                e->discrete = m.intervals[e->index];
                return 0;
            }
            return Fail(EINVAL);
        }
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            Layout(s, &f->fmt.pix);
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            // The format is locked while buffers exist, even with the stream off; REQBUFS with
            // count 0 unlocks it.
            if (!s.buffers.empty()) return Fail(EBUSY);
            SetFormat(s, f->fmt.pix);
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            p->parm.capture = v4l2_captureparm{};
            p->parm.capture.capability = s.device.timePerFrame ? V4L2_CAP_TIMEPERFRAME : 0;
            p->parm.capture.timeperframe = s.format.interval;
            return 0;
        }
        case VIDIOC_S_PARM: {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
            // ENOTTY when the node cannot set its rate; EBUSY when streaming on a node that allows
            // changes only while stopped.
            if (!s.device.timePerFrame) return Fail(ENOTTY);
            if (s.streaming && !s.device.intervalWhileStreaming) return Fail(EBUSY);
            // The nearest interval the current size offers.
            int64_t want = IntervalNs(p->parm.capture.timeperframe);
            for (const Mode& m : s.device.modes) {
                if (m.fourcc != s.format.fourcc || m.width != s.format.width || m.height != s.format.height) continue;
                v4l2_fract best = m.intervals[0];
                for (const v4l2_fract& f : m.intervals)
                    if (std::llabs(IntervalNs(f) - want) < std::llabs(IntervalNs(best) - want)) best = f;
                // If no mode matches the current format, the interval stays as it was.
                s.format.interval = best;
            }
            p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            p->parm.capture.timeperframe = s.format.interval;
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto* q = static_cast<v4l2_queryctrl*>(arg);
            for (const Control& c : s.device.controls) {
                if (c.id != q->id) continue;
                *q = v4l2_queryctrl{};
                q->id = c.id;
                q->type = c.maximum == 1 && c.minimum == 0 ? V4L2_CTRL_TYPE_BOOLEAN : V4L2_CTRL_TYPE_INTEGER;
                q->minimum = c.minimum, q->maximum = c.maximum, q->step = c.step, q->default_value = c.defaultValue;
                return 0;
            }
            return Fail(EINVAL);
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* v = static_cast<v4l2_control*>(arg);
            for (Control& c : s.device.controls) {
                if (c.id != v->id) continue;
                if (request == VIDIOC_G_CTRL) {
                    v->value = c.value;
                    return 0;
                }
                // Only the range is checked; a value inside [minimum, maximum] is stored as given.
                if (v->value < c.minimum || v->value > c.maximum) return Fail(ERANGE);
                c.value = v->value;
                return 0;
            }
            return Fail(EINVAL);
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
            // Buffers held through another descriptor make the node busy for this one.
            if (s.owner != -1 && s.owner != fd) return Fail(EBUSY);
            if (s.streaming) return Fail(EBUSY);
            // Identity of the shared buffer decides: any mapping of a current buffer blocks
            // reallocation.
            for (auto& b : s.buffers)
                for (auto& [address, m] : mappings_)
                    if (m.buffer == b) return Fail(EBUSY);  // still mapped
            s.buffers.clear();
            s.queued.clear();
            s.owner = -1;
            // Count 0 frees the buffers and gives up ownership, so another descriptor can then
            // take the node.
            if (r->count == 0) return 0;
            r->count = std::min(r->count, kMaxBuffers);
            v4l2_pix_format pix{};
            Layout(s, &pix);
            // Each buffer gets Layout's sizeimage: 614,400 bytes for unpadded YUYV 640x480.
            for (uint32_t i = 0; i < r->count; ++i) s.buffers.push_back(std::make_shared<std::vector<uint8_t>>(pix.sizeimage));
            s.owner = fd;
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (s.owner != fd || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= s.buffers.size())
                return Fail(EINVAL);
            if (request == VIDIOC_QUERYBUF) {
                b->memory = V4L2_MEMORY_MMAP;
                b->length = static_cast<uint32_t>(s.buffers[b->index]->size());
                // The same offset scheme Mmap decodes.
                b->m.offset = b->index * kBufferSpacing;
                return 0;
            }
            // A buffer already queued is refused; the queue is served first in, first out.
            if (std::find(s.queued.begin(), s.queued.end(), b->index) != s.queued.end()) return Fail(EINVAL);
            s.queued.push_back(b->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (s.owner != fd || !s.streaming) return Fail(EINVAL);
            // EAGAIN when no frame or no buffer is waiting, as a non-blocking driver reports.
            if (s.pending == 0 || s.queued.empty()) return Fail(EAGAIN);
            uint32_t index = s.queued.front();
            s.queued.pop_front();
            --s.pending;
            // Counts dequeued frames from 0 and is never reset, not even by STREAMOFF.
            uint32_t sequence = s.sequence++;
            std::vector<uint8_t>& buffer = *s.buffers[index];
            std::vector<uint8_t> payload = FramePayload(sequence, s.format.fourcc, s.format.width, s.format.height);
            size_t used = payload.size();
            // Rows are copied at the padded stride over a buffer prefilled with 0xEE. At 640 wide
            // with padding 64: row 1280, stride 1344, bytesused 645,120.
            if (s.format.fourcc == V4L2_PIX_FMT_YUYV && s.device.rowPadding) {
                size_t row = s.format.width * 2, stride = row + s.device.rowPadding;
                std::fill(buffer.begin(), buffer.end(), 0xEE);
                for (size_t y = 0; y < s.format.height; ++y)
                    std::memcpy(buffer.data() + y * stride, payload.data() + y * row, row);
                used = stride * s.format.height;
            } else {
                std::memcpy(buffer.data(), payload.data(), used);
            }
            int64_t ns = FrameTimestampNs(sequence, s.format.interval);
            b->index = index;
            b->memory = V4L2_MEMORY_MMAP;
            b->bytesused = static_cast<uint32_t>(used);
            b->length = static_cast<uint32_t>(buffer.size());
            b->sequence = sequence;
            b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            // Spoiling hits the next dequeued frames. Short halves bytesused, so 614,400 becomes
            // 307,200.
            if (s.spoiled > 0) {
                --s.spoiled;
                if (s.spoil == Spoil::Corrupt) b->flags |= V4L2_BUF_FLAG_ERROR;
                else b->bytesused /= 2;
            }
            // 1,000,099,999,000 ns gives tv_sec 1000 and tv_usec 99,999.
            b->timestamp.tv_sec = ns / 1'000'000'000;
            b->timestamp.tv_usec = ns % 1'000'000'000 / 1000;
            return 0;
        }
        case VIDIOC_STREAMON:
            // Needs buffers from REQBUFS on this descriptor; no buffer has to be queued yet.
            if (s.owner != fd || s.buffers.empty()) return Fail(EINVAL);
            s.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            if (s.owner != fd) return Fail(EINVAL);
            s.streaming = false;
            // Queued buffers and pending frames are dropped, while the buffers and ownership stay
            // for a later STREAMON.
            s.queued.clear();
            s.pending = 0;
            return 0;
        default:
            // Every request not handled above fails with ENOTTY.
            return Fail(ENOTTY);
    }
}

}  // namespace tarnelo::testing
