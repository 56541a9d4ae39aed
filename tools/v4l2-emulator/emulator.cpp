/*
 * Emulates V4L2 capture and metadata nodes behind intercepted system calls. The emulator state is
 * built from environment variables, and one Instance per plugged-in node answers ioctls through
 * Dispatch. Frames flow as follows: REQBUFS makes a Session, a single memory file cut into
 * page-aligned slots; mmap on the descriptor maps a slot; QBUF queues an index; the Stream thread
 * takes it, paints a frame, moves it to done and counts it in the open file's eventfd; DQBUF takes
 * it back and reads one count. A command file can unplug or replug a device, refuse opens, and
 * schedule frame faults. Locks go from the state's mutex to an instance's mutex, with faultsMutex
 * taken last.
 */
#include "emulator.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "description.h"
#include "frame_painter.h"
#include "real_calls.h"

namespace v4l2emu {

using Clock = std::chrono::steady_clock;

namespace {

// REQBUFS clamps the requested count to this.
constexpr uint32_t kMaxBuffers = 32;
// A semaphore eventfd gives up one count per read, so this many counts keep it readable
// practically for good.
constexpr uint64_t kGoneCount = 1ull << 40;  // keeps a gone device's descriptor readable
constexpr uint32_t kCaptureCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr uint32_t kMetaCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;

// Bytes are taken from lowest to highest, so V4L2_PIX_FMT_YUYV reads "YUYV".
std::string FourccText(uint32_t f) {
    char c[5] = {static_cast<char>(f & 0xFF), static_cast<char>((f >> 8) & 0xFF), static_cast<char>((f >> 16) & 0xFF),
                 static_cast<char>((f >> 24) & 0xFF), 0};
    return c;
}

// The emulator's own record of what happens, for tests and for people watching.
class EventLog {
public:
    // Lines are appended to the file named by V4L2_EMULATOR_LOG. Without that variable nothing is
    // written there.
    EventLog() {
        if (const char* path = std::getenv("V4L2_EMULATOR_LOG"); path && *path)
            fd_ = real::Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    // vsnprintf gets one byte less than the buffer, and n is clamped to 510, so a newline always
    // fits. Example: a 600-character message is cut to 510 characters plus the newline. Lines also
    // go to stderr while V4L2_EMULATOR_VERBOSE is set.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text - 1, format, args);
        va_end(args);
        if (n < 0) return;
        n = std::min<int>(n, sizeof text - 2);
        text[n++] = '\n';
        if (fd_ >= 0) (void)!write(fd_, text, static_cast<size_t>(n));
        if (std::getenv("V4L2_EMULATOR_VERBOSE")) (void)!write(2, text, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
};

EventLog& Log() {
    static EventLog* log = new EventLog;  // lives until the process ends, past static destruction
    return *log;
}

// Counts of one-shot faults waiting for frames, each used up by one frame, and a time before which
// no frame is produced.
struct Faults {
    int corrupt = 0, shortened = 0, empty = 0, flagged = 0;
    Clock::time_point stallUntil{};
};

// A buffer moves from User to Queued (QBUF), Filling (taken by Stream), Done, and back to User
// (DQBUF). StreamOff returns every buffer to User.
struct Buffer {
    enum class State { User, Queued, Filling, Done } state = State::User;
    uint32_t bytesUsed = 0;
    uint32_t flags = 0;
    timeval timestamp{};
    uint32_t sequence = 0;
    bool mapped = false;
};

// The buffers of one REQBUFS, in one shared memory file the application maps.
struct Session {
    // Buffer i lives at base + i * stride in the emulator's mapping, and at mmap offset i * stride
    // in the program's.
    int memfd = -1;
    uint8_t* base = nullptr;
    size_t stride = 0;  // page-aligned bytes per buffer
    // The image size the format needs; stride is this rounded up to whole pages.
    uint32_t length = 0;
    std::vector<Buffer> buffers;
    std::deque<uint32_t> queued, done;
    std::vector<std::pair<uintptr_t, size_t>> mappings;  // the application's

    // Removes the emulator's own mapping of all slots. The program's mappings of the memory file
    // are separate and stay valid.
    ~Session() {
        if (base) real::Munmap(base, stride * buffers.size());
        if (memfd >= 0) real::Close(memfd);
    }
};

struct Device;

}  // namespace

struct OpenFile;

// One node during one period of being plugged in.
class Instance {
public:
    Instance(Device& device, size_t node, int number);
    ~Instance();

    Device& device;
    const size_t node;
    const int number;
    const NodeDescription& desc;
    const bool meta;
    std::mutex mutex;
    std::condition_variable cv;
    // Set by Unplug and never cleared. A replug makes a new Instance instead, so open files of the
    // old one stay gone.
    bool lost = false;

    // The index in desc.sizes of the current format; its intervals are the rates the node offers
    // now.
    size_t entry = 0;
    uint32_t fourcc = 0, width = 0, height = 0;
    v4l2_fract interval{0, 1};
    // A copy of the description's controls, so values set now last only for this plug period.
    std::vector<ControlEntry> controls;

    // The open file whose REQBUFS made the session. Only it may query, queue, dequeue or map
    // buffers, and its last close frees them.
    OpenFile* owner = nullptr;
    std::unique_ptr<Session> session;
    bool streaming = false;
    bool stopThread = false;
    std::thread thread;
    // Reset at STREAMON and advanced every frame period, even when no buffer is queued.
    uint32_t sequence = 0;
    // Every open file of the instance, so that Unplug can signal each one.
    std::vector<OpenFile*> files;
};

struct OpenFile {
    // The descriptor OpenNode returned; the program uses this eventfd itself.
    int fd;
    int number;
    std::shared_ptr<Instance> instance;
    size_t pending = 0;  // counts written to the eventfd for done buffers
};

namespace {

struct Device {
    Description desc;
    std::string card;
    std::string busInfo;
    std::vector<int> numbers;  // one per node
    std::vector<std::shared_ptr<Instance>> live;  // null while unplugged
    // Guards faults only. Stream takes it while holding no other lock, and RunCommand takes it
    // inside the state's lock.
    std::mutex faultsMutex;   // a leaf lock: taken last
    std::vector<Faults> faults;
    // The errno an open of each node fails with; 0 opens normally.
    std::vector<int> openError;
};

struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    // Maps a video node number to its device and node index. Entries stay while a node is
    // unplugged.
    std::map<int, std::pair<Device*, size_t>> byNumber;
    std::unordered_map<int, std::shared_ptr<OpenFile>> files;
    // Mirrors files.size() so that calls on ordinary descriptors can return without the lock.
    std::atomic<int> fileCount{0};
    // The program's buffer mappings across all sessions; while it is 0, munmap of other memory
    // returns early.
    std::atomic<int> mappingCount{0};
};

void StartCommandWatcher(State& s);
void RunCommand(State& s, const std::string& line, bool replaying);

// Set once the devices are made; until then no descriptor or mapping can be an emulated one.
std::atomic<State*> gState{nullptr};

// Which descriptors are emulated ones, readable without a lock: the calls that look are also made from
// inside sanitizer runtimes, where taking a lock could deadlock.
constexpr int kMarkedDescriptors = 65536;
// One flag per descriptor number below kMarkedDescriptors, set while that descriptor is in the
// file table.
std::atomic<bool> gEmulatedFd[kMarkedDescriptors];
// Negative descriptors are never emulated. Descriptors too big to flag always count as candidates,
// which the locked lookup then settles.
bool Marked(int fd) { return fd >= 0 && (fd >= kMarkedDescriptors || gEmulatedFd[fd].load()); }
void RememberMapping(void* address);

// Descriptors outside the array are not flagged, because Marked already treats them as candidates.
void Mark(int fd, bool on) {
    if (fd >= 0 && fd < kMarkedDescriptors) gEmulatedFd[fd].store(on);
}

// Built once on first use, from the description files named by V4L2_EMULATOR_DEVICE_0 upward,
// stopping at the first missing one or after 64. gState is published only after every instance
// exists and the command file's existing lines have run.
State& Emulator() {
    static State* state = [] {
        auto* s = new State;
        int next = 0;
        for (int n = 0; n < 64; ++n) {
            std::string key = "V4L2_EMULATOR_DEVICE_" + std::to_string(n);
            const char* path = std::getenv(key.c_str());
            if (!path) break;
            auto device = std::make_unique<Device>();
            std::string error;
            // A description that fails to parse is skipped and takes no node numbers.
            if (!ParseDescription(path, &device->desc, &error)) {
                std::fprintf(stderr, "v4l2-emulator: %s\n", error.c_str());
                continue;
            }
            std::string nameKey = "V4L2_EMULATOR_NAME_" + std::to_string(n);
            const char* name = std::getenv(nameKey.c_str());
            device->card = name ? name : device->desc.card.empty() ? "UVC Camera" : device->desc.card;
            // A device always has a port path; one the description lacks is made up from its position.
            device->busInfo = device->desc.busInfo.empty() ? "usb-0000:00:14.0-" + std::to_string(n + 1)
                                                            : device->desc.busInfo;
            // Each capture node is followed by its metadata node, as UVC drivers make them, unless the
            // description lists its nodes that way itself.
            bool explicitMeta = std::any_of(device->desc.nodes.begin(), device->desc.nodes.end(),
                                            [](const NodeDescription& d) { return d.sizes.empty(); });
            // Example: a description with two capture nodes becomes capture, metadata, capture,
            // metadata.
            if (!explicitMeta) {
                std::vector<NodeDescription> nodes;
                for (auto& d : device->desc.nodes) {
                    nodes.push_back(d);
                    nodes.emplace_back();
                }
                device->desc.nodes = std::move(nodes);
            }
            Device* d = device.get();
            s->devices.push_back(std::move(device));
            d->faults.resize(d->desc.nodes.size());
            d->openError.resize(d->desc.nodes.size());
            // Numbers run on across devices: a first device with 2 nodes gets 0 and 1, and the
            // next device starts at 2.
            for (size_t i = 0; i < d->desc.nodes.size(); ++i) {
                d->numbers.push_back(next);
                s->byNumber[next] = {d, i};
                ++next;
            }
        }
        // Instances keep a reference to their Device, which stays put because the vector holds
        // unique_ptrs.
        for (auto& device : s->devices)
            for (size_t i = 0; i < device->numbers.size(); ++i)
                device->live.push_back(std::make_shared<Instance>(*device, i, device->numbers[i]));
        StartCommandWatcher(*s);
        gState.store(s);
        return s;
    }();
    return *state;
}

// Controls whose manual value an automatic mode overrides: inactive while it is on.
struct AutoPair {
    // Each pair links a manual control to the automatic mode that overrides it.
    uint32_t manual, automatic;
    int32_t manualValue;  // the automatic control's value that means manual
};
// Example: absolute exposure is active only while auto exposure equals V4L2_EXPOSURE_MANUAL. The
// other pairs treat 0 as manual.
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

// The INACTIVE bit comes from the automatic partner's current value and replaces the description's
// own bit. Example: auto white balance at 1 marks the temperature control inactive, and at 0
// clears it. Controls without a pair, or whose partner is absent, keep their flags.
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

// Example: "white_balance_temperature" becomes "White Balance Temperature". Underscores become
// spaces and the first character of each word is uppercased.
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

// Converts a fraction to 100-nanosecond units, truncating. Example: 1/30 gives 333333. A zero
// denominator gives 0.
int64_t Units(const v4l2_fract& f) {
    return f.denominator ? static_cast<int64_t>(f.numerator) * 10'000'000 / f.denominator : 0;
}

// Reduces by the common divisor. Example: 500000 units gives 1/20, while 333333 shares no factor
// with 10,000,000 and stays 333333/10000000. Zero or negative units give {0, 1}.
v4l2_fract FromUnits(int64_t units) {
    if (units <= 0) return {0, 1};
    int64_t d = 10'000'000, g = std::gcd(units, d);
    return {static_cast<uint32_t>(units / g), static_cast<uint32_t>(d / g)};
}

// The interval of an entry nearest to the one asked for.
v4l2_fract NearestInterval(const IntervalSet& set, v4l2_fract want) {
    // A request of 0 (or an invalid fraction) takes the first or smallest interval. For a list,
    // the nearest in units wins, and the first wins ties.
    int64_t w = Units(want);
    if (set.kind == IntervalSet::Kind::Discrete) {
        if (set.discrete.empty()) return {0, 1};
        if (w <= 0) return set.discrete.front();
        return *std::min_element(set.discrete.begin(), set.discrete.end(), [&](const v4l2_fract& a, const v4l2_fract& b) {
            return std::llabs(Units(a) - w) < std::llabs(Units(b) - w);
        });
    }
    // A step below one unit counts as one. Example: min 1/30, max 1/5, step 1/30, want 1/10:
    // 1000000 is rounded to the nearest step from 333333, giving 999999, which is returned as
    // 999999/10000000.
    int64_t lo = Units(set.min), hi = Units(set.max), step = std::max<int64_t>(1, Units(set.step));
    if (w <= 0) return set.min;
    w = std::clamp(w, lo, hi);
    w = lo + (w - lo + step / 2) / step * step;
    // Rounding half a step up can overshoot the top of the range, so the result is pulled back to
    // it.
    if (w > hi) w = hi;
    // Keep the description's own fraction at the ends (1/30, not 333333/10000000).
    if (w == lo) return set.min;
    if (w == hi) return set.max;
    return FromUnits(w);
}

// For a range, the starting interval is its minimum. An empty list gives {0, 1}.
v4l2_fract FirstInterval(const IntervalSet& set) {
    if (set.kind == IntervalSet::Kind::Discrete) return set.discrete.empty() ? v4l2_fract{0, 1} : set.discrete.front();
    return set.min;
}

// A discrete set with an empty list means the size offers no rate: interval enumeration fails and
// TIMEPERFRAME is not reported.
bool HasIntervals(const IntervalSet& set) {
    return set.kind != IntervalSet::Kind::Discrete || !set.discrete.empty();
}

// The size an entry gives for a request, and how far it is from it (UVC's measure: area not shared).
uint64_t Fit(const SizeEntry& e, uint32_t w, uint32_t h, uint32_t* ow, uint32_t* oh) {
    // A range clamps the request and then rounds down onto its step grid. Example: width 1000,
    // range 160–1280, step 16 gives 160 + 832 = 992. The distance is the request's area plus the
    // result's area minus twice the overlap: 800x600 against 640x480 gives 480000 + 307200 −
    // 614400 = 172800.
    if (e.kind == SizeEntry::Kind::Discrete) {
        *ow = e.width, *oh = e.height;
    } else {
        uint32_t sx = e.kind == SizeEntry::Kind::Continuous ? 1 : e.stepWidth;
        uint32_t sy = e.kind == SizeEntry::Kind::Continuous ? 1 : e.stepHeight;
        uint32_t cw = std::clamp(w, e.minWidth, e.maxWidth), ch = std::clamp(h, e.minHeight, e.maxHeight);
        *ow = e.minWidth + (cw - e.minWidth) / sx * sx;
        *oh = e.minHeight + (ch - e.minHeight) / sy * sy;
    }
    uint64_t shared = static_cast<uint64_t>(std::min(w, *ow)) * std::min(h, *oh);
    return static_cast<uint64_t>(w) * h + static_cast<uint64_t>(*ow) * *oh - 2 * shared;
}

// The format the node takes for a request: its pixel format if offered (else the first one), the nearest size.
bool ChooseFormat(const NodeDescription& d, uint32_t fourcc, uint32_t w, uint32_t h, size_t* entry, uint32_t* ow,
                  uint32_t* oh) {
    // Fails only on a metadata node, leaving the outputs untouched. Among the entries with the
    // chosen pixel format, the smallest Fit distance wins, and the first entry wins ties.
    if (d.sizes.empty()) return false;
    if (std::none_of(d.sizes.begin(), d.sizes.end(), [&](const SizeEntry& e) { return e.fourcc == fourcc; }))
        fourcc = d.sizes.front().fourcc;
    uint64_t best = UINT64_MAX;
    for (size_t i = 0; i < d.sizes.size(); ++i) {
        if (d.sizes[i].fourcc != fourcc) continue;
        uint32_t fw, fh;
        uint64_t distance = Fit(d.sizes[i], w, h, &fw, &fh);
        if (distance < best) best = distance, *entry = i, *ow = fw, *oh = fh;
    }
    return true;
}

// Only YUYV (2 bytes a pixel) and NV12 (1 byte a line for luma) get a line length; other formats
// report 0. Example: YUYV at 640 wide gives 1280.
void Layout(uint32_t fourcc, uint32_t w, uint32_t h, uint32_t* bytesPerLine, uint32_t* sizeImage) {
    *bytesPerLine = fourcc == V4L2_PIX_FMT_YUYV ? w * 2 : fourcc == V4L2_PIX_FMT_NV12 ? w : 0;
    *sizeImage = static_cast<uint32_t>(FramePainter::MaxFrameBytes(fourcc, w, h));
}

// Zeroes the whole structure first, so no field from the caller's request survives.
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
        case V4L2_PIX_FMT_NV12: return "Y/UV 4:2:0";
        case V4L2_PIX_FMT_H264: return "H.264";
        default: return "Video";
    }
}

// Distinct pixel formats in the order they first appear; this order is ENUM_FMT's index.
std::vector<uint32_t> Fourccs(const NodeDescription& d) {
    std::vector<uint32_t> out;
    for (const SizeEntry& e : d.sizes)
        if (std::find(out.begin(), out.end(), e.fourcc) == out.end()) out.push_back(e.fourcc);
    return out;
}

// Adds count to the eventfd. With EFD_SEMAPHORE each read takes back exactly one.
void Notify(int fd, uint64_t count) { (void)!write(fd, &count, sizeof count); }

// Takes back one count per done buffer still unread, so the eventfd stops signalling frames that
// StreamOff discarded.
void Drain(OpenFile& f) {
    uint64_t value;
    for (; f.pending > 0; --f.pending) (void)!read(f.fd, &value, sizeof value);
}

// Stops the streaming thread; the lock is let go while it finishes its frame.
void StopThread(Instance& in, std::unique_lock<std::mutex>& lock) {
    // The thread is moved out so that in.thread is no longer joinable. The lock must be let go
    // during join, because Stream takes it again to finish its frame.
    if (!in.thread.joinable()) return;
    in.stopThread = true;
    in.cv.notify_all();
    std::thread t = std::move(in.thread);
    lock.unlock();
    t.join();
    lock.lock();
}

void StreamOff(Instance& in, std::unique_lock<std::mutex>& lock) {
    // After the thread is stopped, every buffer returns to User and both queues are emptied, so
    // frames done but not dequeued are lost. Waiters in DQBUF are woken and return EINVAL.
    StopThread(in, lock);
    in.streaming = false;
    if (in.session) {
        for (Buffer& b : in.session->buffers) b.state = Buffer::State::User;
        in.session->queued.clear();
        in.session->done.clear();
    }
    if (in.owner) Drain(*in.owner);
    in.cv.notify_all();
}

// A control's offset from its default, scaled by the distance to the range end on its side, giving
// a value from -1 to 1. Example: min 0, default 128, max 255 and value 200 give 72/127, about
// 0.57, while value 64 gives -0.5. A missing control gives 0.
double Fraction(const Instance& in, uint32_t id) {
    for (const ControlEntry& c : in.controls) {
        if (c.id != id) continue;
        double span = c.value >= c.defaultValue ? c.maximum - c.defaultValue : c.defaultValue - c.minimum;
        return span > 0 ? (c.value - c.defaultValue) / span : 0;
    }
    return 0;
}

// Takes the next one-shot fault for a frame, and the end of a stall, for a node.
const char* TakeFault(Device& d, size_t node, Clock::time_point* stallUntil) {
    // At most one fault per frame, in the order empty, short, corrupt, error. Counts left over
    // wait for the next frames.
    std::lock_guard lock(d.faultsMutex);
    Faults& f = d.faults[node];
    *stallUntil = f.stallUntil;
    if (f.empty > 0) return --f.empty, "empty";
    if (f.shortened > 0) return --f.shortened, "short";
    if (f.corrupt > 0) return --f.corrupt, "corrupt";
    if (f.flagged > 0) return --f.flagged, "error";
    return nullptr;
}

Clock::time_point StallEnd(Device& d, size_t node) {
    std::lock_guard lock(d.faultsMutex);
    return d.faults[node].stallUntil;
}

// One thread per streaming instance. It holds the instance lock except while waiting and while
// painting. Each period it takes the first queued buffer, paints into it, applies a scheduled
// fault, and moves it to done, counting it in the owner's eventfd.
void Stream(Instance* in) {
    FramePainter painter;
    std::unique_lock lock(in->mutex);
    Clock::time_point next = Clock::now();
    for (;;) {
        // Wakes at the next frame time, or earlier once stopThread or lost is set, and leaves when
        // either is set.
        if (in->cv.wait_until(lock, next, [&] { return in->stopThread || in->lost; })) break;
        Clock::time_point stall = StallEnd(in->device, in->node);
        // While a stall lasts, no frame periods pass and the sequence does not advance.
        if (stall > Clock::now()) {
            next = stall;
            continue;
        }
        // Units are 100 ns, so multiplying by 100 gives nanoseconds. Example: 1/30 gives 333333
        // units, a 33.3333 ms period. The floor of 10000 units caps the rate at 1000 frames a
        // second.
        auto period = std::chrono::nanoseconds(std::max<int64_t>(Units(in->interval), 10'000) * 100);
        next += period;
        if (next < Clock::now()) next = Clock::now() + period;  // fell behind: no burst to catch up
        // The sequence advances even when no buffer is queued, so a gap in the sequence shows a
        // dropped frame.
        uint32_t sequence = in->sequence++;
        Session& s = *in->session;
        if (s.queued.empty()) continue;  // no buffer: the frame is lost, as on the wire
        uint32_t index = s.queued.front();
        s.queued.pop_front();
        s.buffers[index].state = Buffer::State::Filling;
        // The buffer is marked Filling before the lock is let go, so QBUF (which needs User) and
        // DQBUF (which takes only done ones) leave it alone while painting.
        uint8_t* data = s.base + index * s.stride;
        const uint32_t fourcc = in->fourcc, w = in->width, h = in->height;
        // Example: 333333 units gives 30 frames a second.
        const int framesPerSecond = static_cast<int>(10'000'000 / std::max<int64_t>(Units(in->interval), 1));
        PictureControls pc{Fraction(*in, V4L2_CID_BRIGHTNESS), Fraction(*in, V4L2_CID_CONTRAST),
                           Fraction(*in, V4L2_CID_SATURATION), Fraction(*in, V4L2_CID_HUE)};
        // The lock is let go so the program's ioctls can proceed while a frame is painted.
        lock.unlock();
        // Painting is limited to the slot's image length. The result is the bytes written, with 0
        // for a format the painter cannot produce.
        size_t bytes = painter.Paint(sequence, fourcc, w, h, framesPerSecond, pc, data, s.length);
        uint32_t flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
        if (bytes == 0) flags |= V4L2_BUF_FLAG_ERROR;  // a format we cannot paint
        Clock::time_point ignored;
        if (const char* fault = TakeFault(in->device, in->node, &ignored)) {
            if (!std::strcmp(fault, "empty")) bytes = 0;
            else if (!std::strcmp(fault, "short")) bytes /= 2;
            else if (!std::strcmp(fault, "error")) flags |= V4L2_BUF_FLAG_ERROR;
            else  // corrupt: everything after the start-of-image marker up to the middle is noise
                for (size_t i = 2; i < bytes / 2; ++i) data[i] = static_cast<uint8_t>(data[i] * 131 + i);
            Log().Line("video%d frame %u %s", in->number, sequence, fault);
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        lock.lock();
        Buffer& b = s.buffers[index];
        b.bytesUsed = static_cast<uint32_t>(bytes);
        b.flags = flags;
        b.timestamp = {now.tv_sec, now.tv_nsec / 1000};
        b.sequence = sequence;
        // If stopped or unplugged while painting, the buffer goes back to the front of the queue
        // instead of to done, so no frame is delivered after the stop.
        if (in->stopThread || in->lost) {
            b.state = Buffer::State::Queued;
            s.queued.push_front(index);
            break;
        }
        b.state = Buffer::State::Done;
        s.done.push_back(index);
        // One pending count and one eventfd count per done buffer; DQBUF takes one of each back.
        if (in->owner) {
            ++in->owner->pending;
            Notify(in->owner->fd, 1);
        }
        in->cv.notify_all();
    }
}

// --- requests -------------------------------------------------------------------------------------------

int QueryCap(Instance& in, v4l2_capability* c) {
    *c = v4l2_capability{};
    const Device& d = in.device;
    // snprintf truncates to the field and always ends it with a NUL.
    std::snprintf(reinterpret_cast<char*>(c->driver), sizeof c->driver, "%s", d.desc.driver.c_str());
    std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", d.card.c_str());
    std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "%s", d.busInfo.c_str());
    c->version = d.desc.driverVersion ? d.desc.driverVersion : (6u << 16) | (1u << 8);
    c->device_caps = in.meta ? kMetaCaps : kCaptureCaps;
    c->capabilities = V4L2_CAP_DEVICE_CAPS;
    for (const NodeDescription& n : d.desc.nodes) c->capabilities |= n.sizes.empty() ? kMetaCaps : kCaptureCaps;
    return 0;
}

// A metadata node offers only index 0, with the UVC metadata format. Index and type survive the
// zeroing, as the ioctl requires.
int EnumFmt(Instance& in, v4l2_fmtdesc* f) {
    if (in.meta) {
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
    if (f->pixelformat == V4L2_PIX_FMT_MJPEG || f->pixelformat == V4L2_PIX_FMT_H264) f->flags = V4L2_FMT_FLAG_COMPRESSED;
    std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s", FormatDescription(f->pixelformat));
    return 0;
}

// Indexes count only entries with the asked pixel format, in file order. Example: with YUYV
// 640x480, MJPG 1280x720 and YUYV 320x240, YUYV index 1 is 320x240. A continuous range reports
// steps of 1.
int EnumFrameSizes(Instance& in, v4l2_frmsizeenum* s) {
    uint32_t seen = 0;
    for (const SizeEntry& e : in.desc.sizes) {
        if (e.fourcc != s->pixel_format) continue;
        if (seen++ != s->index) continue;
        uint32_t index = s->index, fourcc = s->pixel_format;
        *s = v4l2_frmsizeenum{};
        s->index = index, s->pixel_format = fourcc;
        if (e.kind == SizeEntry::Kind::Discrete) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete = {e.width, e.height};
        } else {
            s->type = e.kind == SizeEntry::Kind::Stepwise ? V4L2_FRMSIZE_TYPE_STEPWISE : V4L2_FRMSIZE_TYPE_CONTINUOUS;
            s->stepwise = {e.minWidth, e.maxWidth, e.kind == SizeEntry::Kind::Stepwise ? e.stepWidth : 1,
                           e.minHeight, e.maxHeight, e.kind == SizeEntry::Kind::Stepwise ? e.stepHeight : 1};
        }
        return 0;
    }
    return EINVAL;
}

// A discrete entry must match exactly. A range matches only when Fit returns 0, that is when the
// request already lies on its grid within its bounds. The first match in file order wins.
const SizeEntry* EntryForSize(const NodeDescription& d, uint32_t fourcc, uint32_t w, uint32_t h) {
    for (const SizeEntry& e : d.sizes) {
        if (e.fourcc != fourcc) continue;
        if (e.kind == SizeEntry::Kind::Discrete) {
            if (e.width == w && e.height == h) return &e;
            continue;
        }
        uint32_t fw, fh;
        if (Fit(e, w, h, &fw, &fh) == 0) return &e;
    }
    return nullptr;
}

// A range has only index 0. A continuous range reports its step as 1/10000000, one 100 ns unit.
int EnumFrameIntervals(Instance& in, v4l2_frmivalenum* i) {
    const SizeEntry* e = EntryForSize(in.desc, i->pixel_format, i->width, i->height);
    if (!e || !HasIntervals(e->intervals)) return EINVAL;
    uint32_t index = i->index, fourcc = i->pixel_format, w = i->width, h = i->height;
    const IntervalSet& set = e->intervals;
    if (set.kind == IntervalSet::Kind::Discrete) {
        if (index >= set.discrete.size()) return EINVAL;
        *i = v4l2_frmivalenum{};
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete = set.discrete[index];
    } else {
        if (index > 0) return EINVAL;
        *i = v4l2_frmivalenum{};
        i->type = set.kind == IntervalSet::Kind::Stepwise ? V4L2_FRMIVAL_TYPE_STEPWISE : V4L2_FRMIVAL_TYPE_CONTINUOUS;
        i->stepwise = {set.min, set.max, set.kind == IntervalSet::Kind::Stepwise ? set.step : v4l2_fract{1, 10'000'000}};
    }
    i->index = index, i->pixel_format = fourcc, i->width = w, i->height = h;
    return 0;
}

// A metadata node always reports the UVC metadata format with a 1024-byte buffer. TRY_FMT and
// S_FMT write back the format ChooseFormat settles on. S_FMT is refused with EBUSY while buffers
// exist, since they are sized for the current format.
int Format(Instance& in, unsigned long request, v4l2_format* f) {
    if (in.meta) {
        if (f->type != V4L2_BUF_TYPE_META_CAPTURE) return EINVAL;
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
    if (!ChooseFormat(in.desc, f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height, &entry, &w, &h)) return EINVAL;
    uint32_t fourcc = in.desc.sizes[entry].fourcc;
    FillPix(in, fourcc, w, h, &f->fmt.pix);
    if (request == VIDIOC_TRY_FMT) return 0;
    if (in.session) return EBUSY;
    in.entry = entry, in.fourcc = fourcc, in.width = w, in.height = h;
    // The rate stays as near to the old one as the new size allows.
    in.interval = NearestInterval(in.desc.sizes[entry].intervals, in.interval);
    Log().Line("video%d S_FMT %s %ux%u %u/%u", in.number, FourccText(fourcc).c_str(), w, h, in.interval.numerator,
               in.interval.denominator);
    return 0;
}

// S_PARM is refused while streaming but allowed with buffers allocated. The interval is snapped to
// what the current entry offers, and both requests report the interval now in effect.
int Parm(Instance& in, unsigned long request, v4l2_streamparm* p) {
    if (in.meta || p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    const IntervalSet& set = in.desc.sizes[in.entry].intervals;
    if (request == VIDIOC_S_PARM) {
        if (in.streaming) return EBUSY;
        in.interval = NearestInterval(set, p->parm.capture.timeperframe);
        Log().Line("video%d S_PARM %u/%u", in.number, in.interval.numerator, in.interval.denominator);
    }
    uint32_t type = p->type;
    *p = v4l2_streamparm{};
    p->type = type;
    p->parm.capture.capability = HasIntervals(set) ? V4L2_CAP_TIMEPERFRAME : 0;
    p->parm.capture.timeperframe = in.interval;
    return 0;
}

// The name is shown the way drivers print it, and the flags include INACTIVE computed from the
// automatic partner.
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
// A heading is reported only while some control of its class exists.
constexpr ClassControl kClasses[] = {{V4L2_CID_USER_CLASS, "User Controls"}, {V4L2_CID_CAMERA_CLASS, "Camera Controls"}};

bool HasClass(Instance& in, uint32_t classId) {
    return std::any_of(in.controls.begin(), in.controls.end(),
                       [&](const ControlEntry& c) { return V4L2_CTRL_ID2CLASS(c.id) == V4L2_CTRL_ID2CLASS(classId); });
}

// With NEXT_CTRL, the smallest id above the given one is found among the controls and the present
// headings. A heading's id is its class base plus one, so it sorts ahead of its own controls and
// enumeration lists it first.
int QueryCtrl(Instance& in, v4l2_queryctrl* q) {
    uint32_t id = q->id;
    if (id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        // Both flag bits are cleared to get the id to search after.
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

// An item is matched by the number stored with it, not by its position in the list. An integer
// menu's value is its text read as a decimal number.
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

// Menu values must be one of the items, booleans become 0 or 1, and buttons are never stored.
// Other types are clamped and rounded to the nearest step from the minimum, and a result past the
// maximum steps back. Example: range 0–10, step 4, value 10: rounding gives 12, so 8 is kept. The
// applied value is written back to the caller.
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

// S_CTRL goes through SetControlValue. G_CTRL refuses write-only controls with EACCES.
int Ctrl(Instance& in, unsigned long request, v4l2_control* c) {
    if (request == VIDIOC_S_CTRL) return SetControlValue(in, c->id, &c->value);
    ControlEntry* e = FindControl(in, c->id);
    if (!e) return EINVAL;
    if (e->flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
    c->value = e->value;
    return 0;
}

// Controls are handled in order. An unknown id reports its index for a get, and the count for a
// set or try. A get with V4L2_CTRL_WHICH_DEF_VAL returns defaults. A try only checks that the
// control is writable.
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

// Only MMAP capture is offered. Another owner gets EBUSY. An existing session is freed, stopping
// the stream, only if none of its buffers is mapped. A count of 0 just frees and leaves no owner.
// Example: a 100000-byte image with 4096-byte pages gives a stride of 102400, and the memory file
// holds count times that.
int ReqBufs(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, v4l2_requestbuffers* r) {
    if (in.meta || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return EINVAL;
    if (in.owner && in.owner != &f) return EBUSY;
    if (in.session) {
        if (std::any_of(in.session->buffers.begin(), in.session->buffers.end(), [](const Buffer& b) { return b.mapped; }))
            return EBUSY;
        StreamOff(in, lock);
        in.session.reset();
        in.owner = nullptr;
    }
    // Reserved fields are zeroed before the result goes back.
    std::memset(r->reserved, 0, sizeof r->reserved);
    r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
    if (r->count == 0) return 0;
    r->count = std::min(r->count, kMaxBuffers);
    auto s = std::make_unique<Session>();
    uint32_t bytesPerLine;
    // Buffers are sized for the format at this moment, which is why S_FMT refuses while the
    // session exists.
    Layout(in.fourcc, in.width, in.height, &bytesPerLine, &s->length);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    s->stride = (s->length + page - 1) / page * page;
    s->memfd = memfd_create("v4l2-emulator-buffers", MFD_CLOEXEC);
    if (s->memfd < 0 || ftruncate(s->memfd, static_cast<off_t>(s->stride * r->count)) != 0) return ENOMEM;
    void* base = real::Mmap(nullptr, s->stride * r->count, PROT_READ | PROT_WRITE, MAP_SHARED, s->memfd, 0);
    if (base == MAP_FAILED) return ENOMEM;
    s->base = static_cast<uint8_t*>(base);
    s->buffers.resize(r->count);
    in.session = std::move(s);
    in.owner = &f;
    return 0;
}

// Serves QUERYBUF, QBUF and DQBUF, for the owner only. DQBUF waits for a done buffer unless the
// descriptor is non-blocking. Its flags are read at that moment, so a later F_SETFL counts.
int QueryBuf(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, unsigned long request, v4l2_buffer* b) {
    if (in.meta || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (!in.session || in.owner != &f) return EINVAL;
    Session& s = *in.session;
    if (request == VIDIOC_DQBUF) {
        if (b->memory != V4L2_MEMORY_MMAP) return EINVAL;
        if (!in.streaming) return EINVAL;
        for (;;) {
            if (in.lost) return ENODEV;
            if (!s.done.empty()) break;
            if (fcntl(f.fd, F_GETFL) & O_NONBLOCK) return EAGAIN;
            // The wait lets the lock go. On waking, the stream may have stopped or the session
            // been freed, and this is checked before the done list is used.
            in.cv.wait(lock);
            if (!in.streaming || !in.session) return EINVAL;
        }
        uint32_t index = s.done.front();
        s.done.pop_front();
        // Takes back the eventfd count the frame added, so poll stops reporting a frame already
        // dequeued.
        if (f.pending > 0) {
            uint64_t value;
            (void)!read(f.fd, &value, sizeof value);
            --f.pending;
        }
        s.buffers[index].state = Buffer::State::User;
        b->index = index;
    }
    // QUERYBUF and QBUF use the index the program gave; DQBUF uses the one it just took.
    if (b->index >= s.buffers.size()) return EINVAL;
    Buffer& buf = s.buffers[b->index];
    if (request == VIDIOC_QBUF) {
        if (b->memory != V4L2_MEMORY_MMAP || buf.state != Buffer::State::User) return EINVAL;
        buf.state = Buffer::State::Queued;
        s.queued.push_back(b->index);
        in.cv.notify_all();
    }
    uint32_t index = b->index, type = b->type;
    *b = v4l2_buffer{};
    b->index = index, b->type = type;
    b->memory = V4L2_MEMORY_MMAP;
    // The same offset mmap expects for this buffer.
    b->m.offset = static_cast<uint32_t>(index * s.stride);
    b->length = s.length;
    b->field = V4L2_FIELD_NONE;
    b->bytesused = buf.bytesUsed;
    b->sequence = buf.sequence;
    b->timestamp = buf.timestamp;
    b->flags = buf.flags;
    if (buf.mapped) b->flags |= V4L2_BUF_FLAG_MAPPED;
    // QUEUED covers a buffer being painted as well, as the program cannot have it yet.
    if (buf.state == Buffer::State::Queued || buf.state == Buffer::State::Filling) b->flags |= V4L2_BUF_FLAG_QUEUED;
    if (buf.state == Buffer::State::Done) b->flags |= V4L2_BUF_FLAG_DONE;
    return 0;
}

// Only the owner, or anyone while there is no owner, may start or stop. STREAMOFF is accepted even
// with no buffers. A second STREAMON is a no-op. Each start resets the sequence to 0 and launches
// a new Stream thread.
int StreamOnOff(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, unsigned long request, const int* type) {
    if (in.meta || *type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (in.owner && in.owner != &f) return EBUSY;
    if (request == VIDIOC_STREAMOFF) {
        if (in.streaming) Log().Line("video%d STREAMOFF", in.number);
        StreamOff(in, lock);
        return 0;
    }
    if (!in.session) return EINVAL;
    if (in.streaming) return 0;
    in.streaming = true;
    in.stopThread = false;
    in.sequence = 0;
    Log().Line("video%d STREAMON %s %ux%u %u/%u", in.number, FourccText(in.fourcc).c_str(), in.width, in.height,
               in.interval.numerator, in.interval.denominator);
    in.thread = std::thread(Stream, &in);
    return 0;
}

// Runs every request under the instance lock. A gone device fails every request with ENODEV before
// the argument is looked at. Metadata nodes refuse size, interval and control requests with
// EINVAL.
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
        // Priority is always reported as the default.
        case VIDIOC_G_PRIORITY: *static_cast<uint32_t*>(arg) = V4L2_PRIORITY_DEFAULT; return 0;
        default: return ENOTTY;
    }
}

// --- commands ---------------------------------------------------------------------------------------------

int ErrnoNamed(const std::string& name) {
    if (name == "EBUSY") return EBUSY;
    if (name == "EACCES") return EACCES;
    if (name == "ENODEV") return ENODEV;
    if (name == "EIO") return EIO;
    if (name == "ENOENT") return ENOENT;
    return 0;
}

// Every instance is moved out of live, so the nodes are absent and new opens fail with ENOENT,
// while open files keep their instance. Marking it lost wakes DQBUF and Stream, and kGoneCount
// makes each open file's descriptor readable, which the poll adjustment turns into error and
// hangup.
void Unplug(State& s, Device& d) {
    for (size_t i = 0; i < d.live.size(); ++i) {
        std::shared_ptr<Instance> in = std::move(d.live[i]);
        if (!in) continue;
        std::lock_guard lock(in->mutex);
        in->lost = true;
        in->cv.notify_all();
        for (OpenFile* f : in->files) Notify(f->fd, kGoneCount);
    }
}

// Back at the same port, or at another one (the same camera put in another socket: its serial stays).
void Replug(Device& d, const std::string& port) {
    // A port is taken only when every node of the device was out. New instances start over from
    // the description's format and control values.
    if (!port.empty() && std::none_of(d.live.begin(), d.live.end(), [](const auto& in) { return in != nullptr; }))
        d.busInfo = port;
    for (size_t i = 0; i < d.live.size(); ++i)
        if (!d.live[i]) d.live[i] = std::make_shared<Instance>(d, i, d.numbers[i]);
}

// One command line: "unplug video0", "stall video0 3", ...; `replaying` skips the one-shot faults of
// lines written before this process began.
void RunCommand(State& s, const std::string& line, bool replaying) {
    // A line is a command, a node and an optional argument. Example: "stall /dev/video2 1.5" stops
    // video2's frames for 1500 ms, and "corrupt video0 3" schedules three corrupted frames. Only
    // video nodes are accepted, and unplug and replug act on the whole device of the named node.
    std::istringstream words(line);
    std::string command, node, arg;
    words >> command >> node >> arg;
    if (command.empty() || command[0] == '#') return;
    if (node.rfind("/dev/", 0) == 0) node = node.substr(5);
    int number = -1;
    if (node.rfind("video", 0) == 0) number = std::atoi(node.c_str() + 5);
    std::lock_guard lock(s.mutex);
    auto it = s.byNumber.find(number);
    if (node.rfind("video", 0) != 0 || it == s.byNumber.end()) {
        if (!replaying) Log().Line("command \"%s\": no such device", line.c_str());
        return;
    }
    Device& d = *it->second.first;
    size_t index = it->second.second;
    // Counts default to 1, and negative ones become 0.
    int count = arg.empty() ? 1 : std::max(0, std::atoi(arg.c_str()));
    if (command == "unplug") {
        Unplug(s, d);
    } else if (command == "replug") {
        Replug(d, arg);
    } else if (command == "open-error") {
        d.openError[index] = arg == "none" || arg.empty() ? 0 : ErrnoNamed(arg);
    } else if (replaying) {
        return;
    } else {
        std::lock_guard faults(d.faultsMutex);
        Faults& f = d.faults[index];
        if (command == "stall") {
            // A stall without an argument lasts 3 seconds.
            double seconds = arg.empty() ? 3 : std::atof(arg.c_str());
            f.stallUntil = Clock::now() + std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (command == "corrupt") f.corrupt += count;
        else if (command == "short") f.shortened += count;
        else if (command == "empty") f.empty += count;
        else if (command == "error") f.flagged += count;
        else {
            Log().Line("command \"%s\": unknown", line.c_str());
            return;
        }
    }
    if (!replaying) Log().Line("video%d %s%s%s", number, command.c_str(), arg.empty() ? "" : " ", arg.c_str());
}

// Reads the lines appended to the command file since `offset`.
void ReadCommands(State& s, int fd, off_t* offset, std::string* partial, bool replaying) {
    char chunk[4096];
    ssize_t n;
    // pread from the saved offset reads only what was appended. A line without its newline yet
    // waits in `partial` for the rest.
    while ((n = pread(fd, chunk, sizeof chunk, *offset)) > 0) {
        *offset += n;
        partial->append(chunk, static_cast<size_t>(n));
        for (size_t end; (end = partial->find('\n')) != std::string::npos;) {
            RunCommand(s, partial->substr(0, end), replaying);
            partial->erase(0, end + 1);
        }
    }
}

// Follows the command file, held open for the life of the process. The lines already there set the state
// (unplugged, refusing opens) before any device is used; each new line acts once.
void StartCommandWatcher(State& s) {
    // Without V4L2_EMULATOR_CONTROL, or if the file cannot be followed, no commands are read.
    const char* path = std::getenv("V4L2_EMULATOR_CONTROL");
    if (!path || !*path) return;
    int fd = real::Open(path, O_RDONLY | O_CLOEXEC, 0);
    int notify = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || notify < 0 || inotify_add_watch(notify, path, IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        std::fprintf(stderr, "v4l2-emulator: cannot follow %s: %s\n", path, std::strerror(errno));
        if (fd >= 0) real::Close(fd);
        if (notify >= 0) real::Close(notify);
        return;
    }
    auto offset = std::make_shared<off_t>(0);
    auto partial = std::make_shared<std::string>();
    // Existing lines run synchronously, before any device is handed out.
    ReadCommands(s, fd, offset.get(), partial.get(), true);
    // The detached thread owns the offset and partial line through shared_ptrs. It reads again
    // after each batch of change notifications and stops on any read error other than EINTR.
    std::thread([&s, fd, notify, offset, partial] {
        char events[4096];
        while (read(notify, events, sizeof events) > 0 || errno == EINTR)
            ReadCommands(s, fd, offset.get(), partial.get(), false);
    }).detach();
}

}  // namespace

// Starts from the first entry's size (the largest for a range) and first interval, or the
// description's current format. ChooseFormat then snaps this to an offered entry, and the interval
// goes to the nearest one it offers.
Instance::Instance(Device& d, size_t n, int num)
    : device(d), node(n), number(num), desc(d.desc.nodes[n]), meta(d.desc.nodes[n].sizes.empty()) {
    controls = desc.controls;
    if (meta) return;
    const SizeEntry& first = desc.sizes.front();
    uint32_t w = first.kind == SizeEntry::Kind::Discrete ? first.width : first.maxWidth;
    uint32_t h = first.kind == SizeEntry::Kind::Discrete ? first.height : first.maxHeight;
    uint32_t fourcc = first.fourcc;
    v4l2_fract want = FirstInterval(first.intervals);
    if (desc.currentFormat) {
        fourcc = desc.currentFormat->fourcc;
        w = desc.currentFormat->width, h = desc.currentFormat->height;
        want = FirstInterval(desc.currentFormat->intervals);
    }
    ChooseFormat(desc, fourcc, w, h, &entry, &width, &height);
    this->fourcc = desc.sizes[entry].fourcc;
    interval = NearestInterval(desc.sizes[entry].intervals, want);
}

// A Stream thread still running is stopped and joined first, since it works on this object.
Instance::~Instance() {
    if (thread.joinable()) {
        {
            std::lock_guard lock(mutex);
            stopThread = true;
        }
        cv.notify_all();
        thread.join();
    }
}

// The plugged-in video nodes, in ascending order.
std::vector<int> PresentNodes() {
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    std::vector<int> out;
    for (auto& d : s.devices)
        for (size_t i = 0; i < d->live.size(); ++i)
            if (d->live[i]) out.push_back(d->numbers[i]);
    std::sort(out.begin(), out.end());
    return out;
}

// Accepts /dev/video followed by digits only, for any known number, whether plugged in or not.
bool IsEmulatedPath(const char* path, int* number) {
    if (!path || std::strncmp(path, "/dev/video", 10) != 0) return false;
    const char* digits = path + 10;
    if (!*digits) return false;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    int n = std::atoi(digits);
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    if (!s.byNumber.count(n)) return false;
    *number = n;
    return true;
}

// Matches "/sys/class/video4linux/video<digits>/device/../serial" exactly, for a known node
// number.
bool IsSerialPath(const char* path, int* number) {
    static constexpr char kPrefix[] = "/sys/class/video4linux/video", kSuffix[] = "/device/../serial";
    if (!path || std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return false;
    const char* p = path + sizeof kPrefix - 1;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || std::strcmp(p, kSuffix) != 0) return false;
    int n = std::atoi(digits);
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    if (!s.byNumber.count(n)) return false;
    *number = n;
    return true;
}

// Fails with ENOENT while the node is unplugged. pwrite leaves the file position at 0, so the
// caller reads the serial and a newline from the start.
int OpenSerial(int number) {
    std::string text;
    {
        State& s = Emulator();
        std::lock_guard lock(s.mutex);
        auto it = s.byNumber.find(number);
        if (it == s.byNumber.end() || !it->second.first->live[it->second.second]) return errno = ENOENT, -1;
        text = it->second.first->desc.serial;
    }
    // A USB device without a serial string has no such file.
    if (text.empty()) return errno = ENOENT, -1;
    text += "\n";
    int fd = memfd_create("serial", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        int error = errno;
        real::Close(fd);
        return errno = error, -1;
    }
    return fd;
}

// Known and plugged in.
bool NodeIsPresent(int number) {
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    auto it = s.byNumber.find(number);
    return it != s.byNumber.end() && it->second.first->live[it->second.second] != nullptr;
}

// The program gets the eventfd itself. Non-blocking and close-on-exec follow the open flags, and
// semaphore mode makes each read take back one count.
int OpenNode(int number, int flags) {
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    auto it = s.byNumber.find(number);
    if (it == s.byNumber.end()) return errno = ENOENT, -1;
    Device& d = *it->second.first;
    size_t index = it->second.second;
    std::shared_ptr<Instance> in = d.live[index];
    if (!in) return errno = ENOENT, -1;
    if (int error = d.openError[index]) {
        Log().Line("video%d open refused: %s", number, std::strerror(error));
        return errno = error, -1;
    }
    int fd = eventfd(0, EFD_SEMAPHORE | ((flags & O_NONBLOCK) ? EFD_NONBLOCK : 0) | ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (fd < 0) return -1;
    // The open file starts with no pending counts.
    auto file = std::make_shared<OpenFile>(OpenFile{fd, number, in});
    {
        std::lock_guard il(in->mutex);
        in->files.push_back(file.get());
    }
    s.files[fd] = file;
    s.fileCount.store(static_cast<int>(s.files.size()));
    Mark(fd, true);
    Log().Line("video%d open", number);
    return fd;
}

// Any close of the descriptor releases the open file. If it owned the buffers, streaming stops,
// its remaining mappings leave the process-wide count, and the session is freed.
bool CloseIfEmulated(int fd) {
    State* state = gState.load();
    if (!state || state->fileCount.load() == 0 || !Marked(fd)) return false;
    State& s = *state;
    std::shared_ptr<OpenFile> file;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.files.find(fd);
        if (it == s.files.end()) return false;
        file = std::move(it->second);
        s.files.erase(it);
        Mark(fd, false);
        s.fileCount.store(static_cast<int>(s.files.size()));
    }
    Instance& in = *file->instance;
    {
        std::unique_lock lock(in.mutex);
        std::erase(in.files, file.get());
        if (in.owner == file.get()) {
            StreamOff(in, lock);
            if (in.session) s.mappingCount.fetch_sub(static_cast<int>(in.session->mappings.size()));
            in.session.reset();
            in.owner = nullptr;
        }
    }
    Log().Line("video%d close", file->number);
    real::Close(fd);
    return true;
}

namespace {

// Lock-free checks first, so ordinary descriptors never take the state's lock. The shared_ptr
// keeps the open file alive after the lock is let go.
std::shared_ptr<OpenFile> FindFile(int fd) {
    State* state = gState.load();
    if (!state || state->fileCount.load() == 0 || !Marked(fd)) return nullptr;
    State& s = *state;
    std::lock_guard lock(s.mutex);
    auto it = s.files.find(fd);
    return it == s.files.end() ? nullptr : it->second;
}

}  // namespace

bool IsEmulatedDescriptor(int fd, int* number) {
    std::shared_ptr<OpenFile> f = FindFile(fd);
    if (f) *number = f->number;
    return f != nullptr;
}

bool IoctlIfEmulated(int fd, unsigned long request, void* arg, int* result) {
    std::shared_ptr<OpenFile> f = FindFile(fd);
    if (!f) return false;
    int error = Dispatch(*f, request, arg);
    *result = error ? (errno = error, -1) : 0;
    return true;
}

// Returns true for every emulated descriptor, with either the mapped address or MAP_FAILED and
// errno. Only the owner may map, with MAP_SHARED, an offset that is a multiple of the stride
// pointing at a buffer, and at most one slot's length. Example: stride 102400 and offset 204800
// map buffer 2.
bool MmapIfEmulated(int fd, size_t length, int prot, int flags, off_t offset, void** result) {
    std::shared_ptr<OpenFile> f = FindFile(fd);
    if (!f) return false;
    Instance& in = *f->instance;
    std::lock_guard lock(in.mutex);
    *result = MAP_FAILED;
    if (in.lost) return errno = ENODEV, true;
    if (!in.session || in.owner != f.get() || !(flags & MAP_SHARED) || offset < 0 ||
        static_cast<size_t>(offset) % in.session->stride != 0)
        return errno = EINVAL, true;
    Session& s = *in.session;
    size_t index = static_cast<size_t>(offset) / s.stride;
    if (index >= s.buffers.size() || length > s.stride) return errno = EINVAL, true;
    // Maps the same memory file at the same offset, so the program sees the bytes the painter
    // writes.
    void* address = real::Mmap(nullptr, length, prot, MAP_SHARED, s.memfd, offset);
    if (address == MAP_FAILED) return true;
    s.buffers[index].mapped = true;
    // Records the address with the buffer's index, so munmap can find the buffer again.
    s.mappings.emplace_back(reinterpret_cast<uintptr_t>(address), index);
    gState.load()->mappingCount.fetch_add(1);
    RememberMapping(address);
    *result = address;
    return true;
}

namespace {

// The application's mappings of device buffers, kept where munmap can look without a lock: it is also
// called from inside sanitizer runtimes, where taking a lock could deadlock.
constexpr size_t kMappingSlots = 1024;
// A zero slot is empty.
std::atomic<uintptr_t> gMappings[kMappingSlots];

// Claims the first empty slot with a compare-and-swap, so concurrent callers never share a slot.
void RememberMapping(void* address) {
    for (auto& slot : gMappings) {
        uintptr_t empty = 0;
        if (slot.compare_exchange_strong(empty, reinterpret_cast<uintptr_t>(address))) return;
    }
}

// The relaxed load skips the compare-and-swap on slots that do not match. The swap to 0 makes only
// one caller succeed for each address.
bool TakeMapping(void* address) {
    for (auto& slot : gMappings) {
        uintptr_t mine = reinterpret_cast<uintptr_t>(address);
        if (slot.load(std::memory_order_relaxed) == mine && slot.compare_exchange_strong(mine, 0)) return true;
    }
    return false;
}

}  // namespace

// Returns without any lock unless the address was recorded. Instances are collected under the
// state's lock and examined after letting it go, so the state lock is never taken inside an
// instance lock. A buffer stays marked mapped while another mapping of it remains, and REQBUFS
// will not free mapped buffers.
void ForgetMapping(void* address, size_t length) {
    State* state = gState.load();
    if (!state || state->mappingCount.load() == 0 || !TakeMapping(address)) return;
    State& s = *state;
    std::vector<std::shared_ptr<Instance>> instances;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [fd, f] : s.files) instances.push_back(f->instance);
    }
    for (auto& in : instances) {
        std::lock_guard lock(in->mutex);
        if (!in->session) continue;
        auto& maps = in->session->mappings;
        for (auto it = maps.begin(); it != maps.end(); ++it) {
            if (it->first != reinterpret_cast<uintptr_t>(address)) continue;
            size_t index = it->second;
            maps.erase(it);
            s.mappingCount.fetch_sub(1);
            in->session->buffers[index].mapped =
                std::any_of(maps.begin(), maps.end(), [&](auto& m) { return m.second == index; });
            return;
        }
    }
}

// A gone device reports error and hangup. Otherwise writability is removed, since an eventfd is
// always writable but a capture node is not.
void AdjustPollResults(pollfd* fds, nfds_t count) {
    State* state = gState.load();
    if (!state || state->fileCount.load() == 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        std::shared_ptr<OpenFile> f = FindFile(fds[i].fd);
        if (!f) continue;
        std::lock_guard lock(f->instance->mutex);
        if (f->instance->lost) fds[i].revents = POLLERR | POLLHUP;
        else fds[i].revents &= static_cast<short>(~POLLOUT & ~POLLWRNORM);
    }
}

}  // namespace v4l2emu
