/*
 * Keeps a capture node's buffers and the thread that fills them. ReqBufs and CreateBufs make a
 * Session of buffers owned by one open file. QBUF appends a buffer to the queued list, and the
 * Stream thread started by STREAMON takes from its front and paints outside the instance lock.
 * Each finished frame goes to done; the thread raises the owner's pending count and writes to its
 * descriptor, and DQBUF takes from done and reads one count back. StreamOff joins the thread with
 * the lock released and hands every buffer back. MMAP buffers are memfd files, and the program's
 * mappings are recorded per session and in a lock-free global table that ForgetMapping checks at
 * munmap.
 */
#include "streaming.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls.h"
#include "descriptors.h"
#include "device.h"
#include "emulator.h"
#include "event_log.h"
#include "formats.h"
#include "frame_painter.h"
#include "real_calls.h"

namespace v4l2emu {

namespace {

// REQBUFS and CREATE_BUFS trim larger counts to this.
constexpr uint32_t kMaxBuffers = 32;

// The application's mappings of device buffers, kept where munmap can look without a lock: it is also
// called from inside sanitizer runtimes, where taking a lock could deadlock.
constexpr size_t kMappingSlots = 1024;
// Zero marks a free slot. When every slot is taken, an address is not recorded and ForgetMapping
// later returns without touching its session.
std::atomic<uintptr_t> gMappings[kMappingSlots];

void RememberMapping(void* address) {
    for (auto& slot : gMappings) {
        uintptr_t empty = 0;
        // The exchange claims a slot only if it still holds zero, so two threads cannot take the
        // same one.
        if (slot.compare_exchange_strong(empty, reinterpret_cast<uintptr_t>(address))) return;
    }
}

bool TakeMapping(void* address) {
    for (auto& slot : gMappings) {
        uintptr_t mine = reinterpret_cast<uintptr_t>(address);
        // The relaxed load skips non-matching slots cheaply. The exchange to zero lets only one
        // caller take a given entry.
        if (slot.load(std::memory_order_relaxed) == mine && slot.compare_exchange_strong(mine, 0)) return true;
    }
    return false;
}

void Drain(OpenFile& f) {
    uint64_t value;
    // Reads back one count for each frame the file was told of but has not dequeued, so none stay
    // outstanding.
    for (; f.pending > 0; --f.pending) (void)!read(f.fd, &value, sizeof value);
}

// Stops the streaming thread; the lock is let go while it finishes its frame.
void StopThread(Instance& in, std::unique_lock<std::mutex>& lock) {
    // stopThread is set and the thread moved out while still locked, so no second caller can join
    // it. The lock must then be released, because Stream needs it to finish its current frame.
    if (!in.thread.joinable()) return;
    in.stopThread = true;
    in.cv.notify_all();
    std::thread t = std::move(in.thread);
    lock.unlock();
    t.join();
    lock.lock();
}

// Takes the next one-shot fault for a frame, and the end of a stall, for a node.
const char* TakeFault(Device& d, size_t node, Clock::time_point* stallUntil) {
    std::lock_guard lock(d.faultsMutex);
    Faults& f = d.faults[node];
    *stallUntil = f.stallUntil;
    // Faults are used up one per call in a fixed order: empty, then short, corrupt, error.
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

// V4L2_EMULATOR_REPEAT=<n>: each stream paints its first n frames and then shows them again in turn, so that
// the camera costs its host no more than a real camera's frames do (benchmarks at the largest modes).
int RepeatAfter() {
    // Read once per process. Text that is not a number gives 0, and values are clamped to 0..1000.
    static const int frames = [] {
        const char* value = std::getenv("V4L2_EMULATOR_REPEAT");
        return value ? std::clamp(std::atoi(value), 0, 1000) : 0;
    }();
    return frames;
}

void Stream(Instance* in) {
    FramePainter painter(RepeatAfter());
    std::unique_lock lock(in->mutex);
    Clock::time_point next = Clock::now();
    // When the previous frame was done: a frame whose time came while that one was still being painted
    // begins after it, and is stamped so.
    Clock::time_point painterFree{};
    for (;;) {
        // wait_until returns the predicate's value, so the loop ends only on stop or loss, never
        // on a timeout.
        if (in->cv.wait_until(lock, next, [&] { return in->stopThread || in->lost; })) break;
        Clock::time_point stall = StallEnd(in->device, in->node);
        // During a stall no frame is made and the sequence does not advance.
        if (stall > Clock::now()) {
            next = stall;
            continue;
        }
        // Units count the interval in 100 ns steps, with a floor of 10000 (1 ms). Example: 333333
        // units give a period of 33.3333 ms, and 30 frames per second below.
        auto period = std::chrono::nanoseconds(std::max<int64_t>(Units(in->interval), 10'000) * 100);
        // The frame's time is when its exposure began (V4L2_BUF_FLAG_TSTAMP_SRC_SOE), on the frame clock.
        const auto exposed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::max(next, painterFree).time_since_epoch());
        // The stamp computed just above, from the later of the scheduled time and painterFree,
        // must be taken before next moves on by one period.
        next += period;
        if (next < Clock::now()) next = Clock::now() + period;  // fell behind: no burst to catch up
        // The sequence advances even for a frame dropped for want of a buffer, leaving a gap the
        // program can see.
        uint32_t sequence = in->sequence++;
        Session& s = *in->session;
        if (s.queued.empty()) {  // no buffer: the frame is lost, as on the wire
            Log().Line("video%d no buffer for frame %u", in->number, sequence);
            continue;
        }
        uint32_t index = s.queued.front();
        s.queued.pop_front();
        // Filling is still reported as queued by QUERYBUF, and QBUF refuses the buffer while it is
        // not with the program.
        s.buffers[index].state = Buffer::State::Filling;
        uint8_t* data = s.buffers[index].data;
        const size_t length = s.buffers[index].length;
        // Format and picture controls are copied while locked, because the painter runs without
        // the lock.
        const uint32_t fourcc = in->fourcc, w = in->width, h = in->height;
        const int framesPerSecond = static_cast<int>(10'000'000 / std::max<int64_t>(Units(in->interval), 1));
        PictureControls pc{Fraction(*in, V4L2_CID_BRIGHTNESS), Fraction(*in, V4L2_CID_CONTRAST),
                           Fraction(*in, V4L2_CID_SATURATION), Fraction(*in, V4L2_CID_HUE)};
        lock.unlock();
        size_t bytes = painter.Paint(sequence, fourcc, w, h, framesPerSecond, pc, data, length);
        uint32_t flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
        if (bytes == 0) flags |= V4L2_BUF_FLAG_ERROR;  // a format we cannot paint
        painterFree = Clock::now();
        Clock::time_point ignored;
        // Faults are applied after painting; the stall end returned here goes unused because
        // StallEnd was already checked. Corruption overwrites bytes from index 2 up to the middle,
        // keeping the first two.
        if (const char* fault = TakeFault(in->device, in->node, &ignored)) {
            if (!std::strcmp(fault, "empty"))
                bytes = 0;
            else if (!std::strcmp(fault, "short"))
                bytes /= 2;
            else if (!std::strcmp(fault, "error"))
                flags |= V4L2_BUF_FLAG_ERROR;
            else  // corrupt: everything after the start-of-image marker up to the middle is noise
                for (size_t i = 2; i < bytes / 2; ++i) data[i] = static_cast<uint8_t>(data[i] * 131 + i);
            Log().Line("video%d frame %u %s", in->number, sequence, fault);
        }
        lock.lock();
        Buffer& b = s.buffers[index];
        b.bytesUsed = static_cast<uint32_t>(bytes);
        b.flags = flags;
        b.timestamp = {static_cast<time_t>(exposed.count() / 1'000'000),
                       static_cast<suseconds_t>(exposed.count() % 1'000'000)};
        b.sequence = sequence;
        // On stop or loss the buffer goes back to the front of the queue rather than to done, so
        // it is never reported as filled.
        if (in->stopThread || in->lost) {
            b.state = Buffer::State::Queued;
            s.queued.push_front(index);
            break;
        }
        b.state = Buffer::State::Done;
        s.done.push_back(index);
        // Each done frame adds one to the owner's pending count and writes one to its descriptor;
        // DQBUF and Drain read these back.
        if (in->owner) {
            ++in->owner->pending;
            Notify(in->owner->fd, 1);
        }
        in->cv.notify_all();
    }
}

}  // namespace

// Writes the count as 8 bytes; the result is ignored.
void Notify(int fd, uint64_t count) { (void)!write(fd, &count, sizeof count); }

// Joins the thread first so no frame is being painted when the lists are cleared. Every buffer
// then goes back to the program, done ones included, and the owner's outstanding counts are read
// back.
void StreamOff(Instance& in, std::unique_lock<std::mutex>& lock) {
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

// The memory a node offers, as uvcvideo's queue does.
constexpr uint32_t kBufferCaps =
    V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_USERPTR | V4L2_BUF_CAP_SUPPORTS_DMABUF;

bool KnownMemory(uint32_t memory) {
    return memory == V4L2_MEMORY_MMAP || memory == V4L2_MEMORY_USERPTR || memory == V4L2_MEMORY_DMABUF;
}

// Adds `count` buffers of `size` bytes; false (nothing added) when memory runs out.
bool AddBuffers(Session& s, uint32_t count, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<Buffer> added(count);
    for (Buffer& b : added) {
        b.length = size;
        // USERPTR and DMABUF buffers get their memory when queued, so only MMAP buffers are backed
        // here.
        if (s.memory != V4L2_MEMORY_MMAP) continue;
        b.memfd = memfd_create("v4l2-emulator-buffer", MFD_CLOEXEC);
        void* data = MAP_FAILED;
        // Each MMAP buffer is its own memfd, sized to the buffer and mapped once for the painter.
        if (b.memfd >= 0 && ftruncate(b.memfd, static_cast<off_t>(size)) == 0)
            data = real::Mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, b.memfd, 0);
        if (data == MAP_FAILED) {
            // On failure every buffer made so far in this call is released, and the session is
            // left as it was.
            for (Buffer& made : added) {
                if (made.data) real::Munmap(made.data, made.length);
                if (made.memfd >= 0) real::Close(made.memfd);
            }
            return false;
        }
        b.data = static_cast<uint8_t*>(data);
        b.offset = s.nextOffset;
        // Offsets advance by the size rounded up to whole pages. Example with 4096-byte pages:
        // 100000 bytes take 25 pages, so the next offset is 102400 further on.
        s.nextOffset += static_cast<uint32_t>((size + page - 1) / page * page);
    }
    s.buffers.insert(s.buffers.end(), added.begin(), added.end());
    return true;
}

size_t FrameBytes(const Instance& in) {
    uint32_t bytesPerLine, sizeImage;
    Layout(in.fourcc, in.width, in.height, &bytesPerLine, &sizeImage);
    return sizeImage;
}

namespace {

// Remembers a descriptor sharing the buffer's memory.
void Share(Buffer& b, int fd) {
    struct stat st;
    if (real::Fstat(fd, &st) == 0) b.shared.push_back({fd, st.st_ino, st.st_dev});
}

// Whether a descriptor sharing the buffer's memory is still open (the same file behind its number).
bool StillShared(const Buffer& b) {
    return std::any_of(b.shared.begin(), b.shared.end(), [](const Buffer::Shared& s) {
        struct stat st;
        return real::Fstat(s.fd, &st) == 0 && st.st_ino == s.inode && st.st_dev == s.device;
    });
}

}  // namespace

// Count 0 only frees the buffers and gives up ownership. Any other count replaces the old session
// with a new one of up to 32 buffers, owned by this file.
int ReqBufs(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, v4l2_requestbuffers* r) {
    if (in.meta || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !KnownMemory(r->memory)) return EINVAL;
    if (in.owner && in.owner != &f) return EBUSY;
    if (in.session) {
        // Buffers still mapped, or still shared through an exported descriptor, cannot be freed.
        if (std::any_of(in.session->buffers.begin(), in.session->buffers.end(),
                        [](const Buffer& b) { return b.mapped || StillShared(b); }))
            return EBUSY;
        // Streaming is stopped first so the thread no longer touches the buffers about to be
        // freed.
        StreamOff(in, lock);
        in.session.reset();
        in.owner = nullptr;
    }
    std::memset(r->reserved, 0, sizeof r->reserved);
    r->flags = 0;  // no cache hints
    r->capabilities = kBufferCaps;
    if (r->count == 0) return 0;
    r->count = std::min(r->count, kMaxBuffers);
    auto s = std::make_unique<Session>();
    s->memory = r->memory;
    // On ENOMEM the old session is already gone, so the node is left without buffers or owner.
    if (!AddBuffers(*s, r->count, FrameBytes(in))) return ENOMEM;
    in.session = std::move(s);
    in.owner = &f;
    return 0;
}

// Adds buffers to the existing session or starts one owned by this file. index reports where the
// new buffers begin, and count 0 only reports that index.
int CreateBufs(Instance& in, OpenFile& f, v4l2_create_buffers* c) {
    if (in.meta || c->format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !KnownMemory(c->memory)) return EINVAL;
    if (in.owner && in.owner != &f) return EBUSY;
    c->capabilities = kBufferCaps;
    c->flags = 0;
    std::memset(c->reserved, 0, sizeof c->reserved);
    // New buffers must use the same memory type as those already made.
    if (in.session && in.session->memory != c->memory) return EINVAL;
    const uint32_t existing = in.session ? static_cast<uint32_t>(in.session->buffers.size()) : 0;
    c->index = existing;
    if (c->count == 0) return 0;
    // Buffers smaller than the current format's frames are refused, larger ones made as asked.
    if (c->format.fmt.pix.sizeimage < FrameBytes(in)) return EINVAL;
    if (existing == kMaxBuffers) return ENOBUFS;
    // Example: with 30 buffers already made, a request for 5 gets 2.
    c->count = std::min(c->count, kMaxBuffers - existing);
    if (!in.session) {
        auto s = std::make_unique<Session>();
        s->memory = c->memory;
        in.session = std::move(s);
        in.owner = &f;
    }
    // A session created just above stays in place, empty, if allocation fails.
    return AddBuffers(*in.session, c->count, c->format.fmt.pix.sizeimage) ? 0 : ENOMEM;
}

namespace {

// Whether the program's memory is there to take a frame (the driver pins its pages; memory not mapped fails).
bool Mapped(unsigned long address, size_t length) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The same page test as in the media node: mincore fails where any page of the range is not
    // mapped.
    const unsigned long start = address / page * page;
    std::vector<unsigned char> resident((address + length - start + page - 1) / page);
    return mincore(reinterpret_cast<void*>(start), address + length - start, resident.data()) == 0;
}

// The program's memory for a USERPTR or DMABUF buffer as it queues (or prepares) it.
int TakeMemory(Session& s, Buffer& buf, const v4l2_buffer* b) {
    // The buffer adopts the program's pointer and length, which must be at least the buffer's
    // current length.
    if (s.memory == V4L2_MEMORY_USERPTR) {
        if (!b->m.userptr || b->length < buf.length || !Mapped(b->m.userptr, b->length)) return EINVAL;
        buf.userptr = b->m.userptr;
        buf.data = reinterpret_cast<uint8_t*>(b->m.userptr);
        buf.length = b->length;
    } else if (s.memory == V4L2_MEMORY_DMABUF) {
        // Queuing the same descriptor again reuses its mapping. A new descriptor is mapped at the
        // buffer's length and replaces the earlier import.
        if (buf.imported && buf.dmabuf == b->m.fd) return 0;
        void* data = real::Mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, b->m.fd, 0);
        if (data == MAP_FAILED) return EINVAL;
        if (buf.imported) real::Munmap(buf.imported, buf.length);
        buf.imported = data;
        buf.data = static_cast<uint8_t*>(data);
        buf.dmabuf = b->m.fd;
        // The buffer now shares only this descriptor, so an earlier one no longer keeps REQBUFS
        // from freeing it.
        buf.shared.clear();
        Share(buf, b->m.fd);
    }
    return 0;
}

}  // namespace

// Handles QUERYBUF, QBUF, PREPARE_BUF and DQBUF. DQBUF first picks the index from done, and then
// every request ends by writing the buffer's current state back into *b.
int QueryBuf(Instance& in, OpenFile& f, std::unique_lock<std::mutex>& lock, unsigned long request, v4l2_buffer* b) {
    if (in.meta || b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    // As uvcvideo's queue: any open file may query the buffers, only the one that holds them use them.
    if (!in.session) return EINVAL;
    if (in.owner != &f && request != VIDIOC_QUERYBUF) return EBUSY;
    Session& s = *in.session;
    if (request != VIDIOC_QUERYBUF && b->memory != s.memory) return EINVAL;
    if (request == VIDIOC_DQBUF) {
        if (!in.streaming) return EINVAL;
        for (;;) {
            if (in.lost) return ENODEV;
            if (!s.done.empty()) break;
            // In blocking mode this waits on the condition variable with the lock released; new
            // frames, stop and loss all wake it.
            if (fcntl(f.fd, F_GETFL) & O_NONBLOCK) return EAGAIN;
            in.cv.wait(lock);
            // After waking, streaming may have stopped or another call may have freed the buffers.
            if (!in.streaming || !in.session) return EINVAL;
        }
        uint32_t index = s.done.front();
        s.done.pop_front();
        // Reads back one count for this frame, matching the write Stream made.
        if (f.pending > 0) {
            uint64_t value;
            (void)!read(f.fd, &value, sizeof value);
            --f.pending;
        }
        s.buffers[index].state = Buffer::State::User;
        s.buffers[index].prepared = false;
        b->index = index;
    }
    if (b->index >= s.buffers.size()) return EINVAL;
    Buffer& buf = s.buffers[b->index];
    if (request == VIDIOC_QBUF || request == VIDIOC_PREPARE_BUF) {
        if (buf.state != Buffer::State::User) return EINVAL;
        if (request == VIDIOC_PREPARE_BUF && buf.prepared) return EINVAL;
        // A prepared buffer already holds its memory, so QBUF after PREPARE_BUF does not take it
        // again.
        if (!buf.prepared)
            if (int error = TakeMemory(s, buf, b)) return error;
        if (request == VIDIOC_PREPARE_BUF) {
            buf.prepared = true;
        } else {
            buf.state = Buffer::State::Queued;
            s.queued.push_back(b->index);
            in.cv.notify_all();
        }
    }
    // Only index and type survive from the caller; every other field is cleared and rebuilt from
    // the buffer.
    uint32_t index = b->index, type = b->type;
    *b = v4l2_buffer{};
    b->index = index, b->type = type;
    b->memory = s.memory;
    if (s.memory == V4L2_MEMORY_MMAP)
        b->m.offset = buf.offset;
    else if (s.memory == V4L2_MEMORY_USERPTR)
        b->m.userptr = buf.userptr;
    else
        b->m.fd = buf.dmabuf;
    b->length = static_cast<uint32_t>(buf.length);
    b->field = V4L2_FIELD_NONE;
    b->bytesused = buf.bytesUsed;
    b->sequence = buf.sequence;
    b->timestamp = buf.timestamp;
    b->flags = buf.flags | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    if (buf.mapped) b->flags |= V4L2_BUF_FLAG_MAPPED;
    if (buf.prepared && buf.state == Buffer::State::User) b->flags |= V4L2_BUF_FLAG_PREPARED;
    // Filling counts as queued, so the program sees no change while a frame is being painted.
    if (buf.state == Buffer::State::Queued || buf.state == Buffer::State::Filling) b->flags |= V4L2_BUF_FLAG_QUEUED;
    if (buf.state == Buffer::State::Done) b->flags |= V4L2_BUF_FLAG_DONE;
    return 0;
}

// Only MMAP buffers can be exported. The memfd is duplicated, honouring O_CLOEXEC, and the copy is
// recorded so REQBUFS refuses to free the buffer while that descriptor stays open.
int ExportBuf(Instance& in, OpenFile& f, v4l2_exportbuffer* e) {
    if (in.meta || e->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (!in.session) return EINVAL;
    if (in.owner != &f) return EBUSY;
    if (in.session->memory != V4L2_MEMORY_MMAP) return EINVAL;
    if (e->index >= in.session->buffers.size() || e->plane != 0 || (e->flags & ~(O_CLOEXEC | O_ACCMODE))) return EINVAL;
    int fd = real::Fcntl(in.session->buffers[e->index].memfd, (e->flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (fd < 0) return errno;
    Share(in.session->buffers[e->index], fd);
    e->fd = fd;
    std::memset(e->reserved, 0, sizeof e->reserved);
    return 0;
}

// STREAMOFF is accepted without buffers and when not streaming. STREAMON needs a session, does
// nothing when already streaming, and restarts the sequence at 0.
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
    // The thread starts while this request holds the lock and waits for it until the request
    // returns.
    in.thread = std::thread(Stream, &in);
    return 0;
}

// Returns false for descriptors that are not emulated; otherwise true, with *result and errno set.
// The buffer is found by the offset QUERYBUF reported, and length may not exceed the buffer's
// length rounded up to whole pages.
bool MmapIfEmulated(int fd, size_t length, int prot, int flags, off_t offset, void** result) {
    std::shared_ptr<OpenFile> f = FindFile(fd);
    if (!f) return false;
    Instance& in = *f->instance;
    std::lock_guard lock(in.mutex);
    *result = MAP_FAILED;
    if (in.lost) return errno = ENODEV, true;
    if (!in.session || in.owner != f.get() || in.session->memory != V4L2_MEMORY_MMAP || !(flags & MAP_SHARED))
        return errno = EINVAL, true;
    Session& s = *in.session;
    auto buf = std::find_if(s.buffers.begin(), s.buffers.end(), [&](const Buffer& b) { return b.offset == offset; });
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (buf == s.buffers.end() || length > (buf->length + page - 1) / page * page) return errno = EINVAL, true;
    void* address = real::Mmap(nullptr, length, prot, MAP_SHARED, buf->memfd, 0);
    // A failed real mmap leaves errno as that call set it.
    if (address == MAP_FAILED) return true;
    const size_t index = static_cast<size_t>(buf - s.buffers.begin());
    buf->mapped = true;
    s.mappings.emplace_back(reinterpret_cast<uintptr_t>(address), index);
    // mappingCount lets ForgetMapping return at once while no emulated mapping exists.
    gState.load()->mappingCount.fetch_add(1);
    RememberMapping(address);
    *result = address;
    return true;
}

// Called at every munmap, it returns at once unless RememberMapping recorded the address.
// Instances are gathered under the state lock and then locked one at a time, so the two locks are
// never held together.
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
            // A buffer stays mapped while any other mapping of it remains.
            in->session->buffers[index].mapped =
                std::any_of(maps.begin(), maps.end(), [&](auto& m) { return m.second == index; });
            return;
        }
    }
}

}  // namespace v4l2emu
