// The state of the emulated devices: each device made from a description, its nodes while plugged in
// (instances), the descriptors open on them, and the faults waiting for its frames.
#ifndef TARNELO_V4L2_EMULATOR_DEVICE_H
#define TARNELO_V4L2_EMULATOR_DEVICE_H

#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "description.h"
#include "real_calls.h"

namespace v4l2emu {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kGoneCount = 1ull << 40;  // keeps a gone device's descriptor readable
constexpr uint32_t kCaptureCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr uint32_t kMetaCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;

struct Faults {
    int corrupt = 0, shortened = 0, empty = 0, flagged = 0;
    Clock::time_point stallUntil{};
};

// One buffer: in MMAP memory its own memory file (mapped by the program, exported by EXPBUF), in USERPTR
// memory the program's, in DMABUF memory a mapping of the program's descriptor.
struct Buffer {
    enum class State { User, Queued, Filling, Done } state = State::User;
    uint32_t bytesUsed = 0;
    uint32_t flags = 0;
    timeval timestamp{};
    uint32_t sequence = 0;
    bool mapped = false;
    bool prepared = false;
    size_t length = 0;        // bytes it holds (for USERPTR, as the program last gave them)
    uint8_t* data = nullptr;  // where frames are painted
    int memfd = -1;           // MMAP
    // Descriptors that share the buffer's memory with the program: those EXPBUF gave out (MMAP), the one it
    // was queued with (DMABUF). While one is open, the buffers cannot be freed.
    struct Shared {
        int fd;
        ino_t inode;
        dev_t device;
    };
    std::vector<Shared> shared;
    uint32_t offset = 0;        // MMAP: where mmap finds it
    unsigned long userptr = 0;  // USERPTR
    int dmabuf = -1;            // DMABUF: the descriptor the program queued it with
    void* imported = nullptr;   // DMABUF: the emulator's mapping of it
};

// The buffers of one owner (REQBUFS and CREATE_BUFS), all of one kind of memory.
struct Session {
    uint32_t memory = V4L2_MEMORY_MMAP;
    std::vector<Buffer> buffers;
    std::deque<uint32_t> queued, done;
    std::vector<std::pair<uintptr_t, size_t>> mappings;  // the application's
    uint32_t nextOffset = 0;

    ~Session() {
        for (Buffer& b : buffers) {
            if (b.memfd >= 0) {
                real::Munmap(b.data, b.length);
                real::Close(b.memfd);
            }
            if (b.imported) real::Munmap(b.imported, b.length);
        }
    }
};

struct Device;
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
    bool lost = false;

    size_t entry = 0;
    uint32_t fourcc = 0, width = 0, height = 0;
    v4l2_fract interval{0, 1};
    std::vector<ControlEntry> controls;

    OpenFile* owner = nullptr;
    std::unique_ptr<Session> session;
    bool streaming = false;
    bool stopThread = false;
    std::thread thread;
    uint32_t sequence = 0;
    std::vector<OpenFile*> files;
};

// An open file of a node, behind one or more of the program's descriptors (dup).
struct OpenFile {
    int fd;  // the emulator's own eventfd, of which the program's descriptors are duplicates
    int number;
    std::shared_ptr<Instance> instance;
    size_t pending = 0;   // counts written to the eventfd for done buffers
    int descriptors = 0;  // the program's, under the state's lock
    int priority = V4L2_PRIORITY_DEFAULT;
    std::map<uint32_t, uint32_t> subscriptions;  // control id to V4L2_EVENT_SUB_FL_*
    std::deque<v4l2_event> events;               // each also counted in the eventfd
    uint32_t eventSequence = 0;
    bool media = false;  // the device's media controller node
};

struct Device {
    Description desc;
    std::string card;
    std::string busInfo;
    std::vector<int> numbers;                     // one per node
    std::vector<std::shared_ptr<Instance>> live;  // null while unplugged
    std::mutex faultsMutex;                       // a leaf lock: taken last
    std::vector<Faults> faults;
    std::vector<int> openError;
};

struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    std::map<int, std::pair<Device*, size_t>> byNumber;
    std::unordered_map<int, std::shared_ptr<OpenFile>> files;
    std::atomic<int> fileCount{0};
    std::atomic<int> mappingCount{0};
};

// Set once the devices are made; until then no descriptor or mapping can be an emulated one.
extern std::atomic<State*> gState;

// The emulator of this process, made from the environment at its first use.
State& Emulator();
// The device of a media node's number, or null; under the state's lock.
Device* MediaDevice(State& s, int number);

}  // namespace v4l2emu

#endif
