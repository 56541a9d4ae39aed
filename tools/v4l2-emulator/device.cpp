/*
 * Builds the emulated devices once per process from the description files named by
 * V4L2_EMULATOR_DEVICE_0, _1 and so on, and answers questions about node numbers and device paths.
 * Video nodes are numbered consecutively across devices. Each node gets an Instance, which is held
 * in the device's live slot while it is plugged in. Media node numbers are kMediaNode plus the
 * device's index, and they resolve to the device itself. Emulator() makes everything on its first
 * use and starts the command watcher, which may already unplug devices. Only after that is gState
 * published for the lock-free checks.
 */
#include "device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands.h"
#include "emulator.h"
#include "formats.h"

namespace v4l2emu {

// Stays null until Emulator() has finished building.
std::atomic<State*> gState{nullptr};

State& Emulator() {
    static State* state = [] {
        auto* s = new State;
        int next = 0;
        // Reading stops at the first missing variable, or after 64 devices. A description that
        // fails to parse is reported and skipped but takes no node numbers, so later devices still
        // count up from where the last good one ended.
        for (int n = 0; n < 64; ++n) {
            std::string key = "V4L2_EMULATOR_DEVICE_" + std::to_string(n);
            const char* path = std::getenv(key.c_str());
            if (!path) break;
            auto device = std::make_unique<Device>();
            std::string error;
            if (!ParseDescription(path, &device->desc, &error)) {
                std::fprintf(stderr, "v4l2-emulator: %s\n", error.c_str());
                continue;
            }
            std::string nameKey = "V4L2_EMULATOR_NAME_" + std::to_string(n);
            const char* name = std::getenv(nameKey.c_str());
            // V4L2_EMULATOR_NAME_<n> wins over the description's card, and "UVC Camera" is used
            // when neither is given.
            device->card = name ? name : device->desc.card.empty() ? "UVC Camera" : device->desc.card;
            // A device always has a port path; one the description lacks is made up from its position.
            device->busInfo =
                device->desc.busInfo.empty() ? "usb-0000:00:14.0-" + std::to_string(n + 1) : device->desc.busInfo;
            // Each capture node is followed by its metadata node, as UVC drivers make them, unless the
            // description lists its nodes that way itself.
            bool explicitMeta = std::any_of(device->desc.nodes.begin(), device->desc.nodes.end(),
                                            [](const NodeDescription& d) { return d.sizes.empty(); });
            // Example: a description with two capture nodes becomes capture, metadata, capture,
            // metadata, and those nodes get four consecutive numbers.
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
            // Example: a first device with 2 nodes gets video0 and video1, and the next device
            // starts at video2. The map keeps every number even while its node is unplugged.
            for (size_t i = 0; i < d->desc.nodes.size(); ++i) {
                d->numbers.push_back(next);
                s->byNumber[next] = {d, i};
                ++next;
            }
        }
        // Instances are made only after every device is in place. Each keeps a reference to its
        // Device, which stays put because the vector holds unique_ptrs.
        for (auto& device : s->devices)
            for (size_t i = 0; i < device->numbers.size(); ++i)
                device->live.push_back(std::make_shared<Instance>(*device, i, device->numbers[i]));
        // Lines already in the command file run here, so a device can start unplugged or refusing
        // opens before any program sees it.
        StartCommandWatcher(*s);
        gState.store(s);
        return s;
    }();
    return *state;
}

// The starting format is the first entry's size (the largest for a range) and its first interval,
// unless the description names a current format. ChooseFormat then snaps this to an offered entry,
// and the interval goes to the nearest one that entry offers.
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

// A streaming thread still running is stopped and joined before its Instance goes away, since the
// thread works on this object.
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

std::vector<int> PresentNodes() {
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    std::vector<int> out;
    for (size_t k = 0; k < s.devices.size(); ++k) {
        const Device& d = *s.devices[k];
        for (size_t i = 0; i < d.live.size(); ++i)
            if (d.live[i]) out.push_back(d.numbers[i]);
        // A device's media node is listed while its first node is plugged in.
        if (d.live.front()) out.push_back(kMediaNode + static_cast<int>(k));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string NodeName(int number) {
    // Example: kMediaNode + 1 gives "media1", and 3 gives "video3".
    return IsMediaNode(number) ? "media" + std::to_string(number - kMediaNode) : "video" + std::to_string(number);
}

// Both prefixes are 10 characters long, and the rest must be all digits. A media number must index
// a device, and a video number must be known, plugged in or not.
bool IsEmulatedPath(const char* path, int* number) {
    const bool media = path && std::strncmp(path, "/dev/media", 10) == 0;
    if (!path || (!media && std::strncmp(path, "/dev/video", 10) != 0)) return false;
    const char* digits = path + 10;
    if (!*digits) return false;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    int n = std::atoi(digits);
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    if (media ? static_cast<size_t>(n) >= s.devices.size() : !s.byNumber.count(n)) return false;
    *number = media ? kMediaNode + n : n;
    return true;
}

// A number below kMediaNode wraps to a huge unsigned index and gives null.
Device* MediaDevice(State& s, int number) {
    const size_t index = static_cast<size_t>(number - kMediaNode);
    return index < s.devices.size() ? s.devices[index].get() : nullptr;
}

// A media node is present while its device's first node is plugged in.
bool NodeIsPresent(int number) {
    State& s = Emulator();
    std::lock_guard lock(s.mutex);
    if (IsMediaNode(number)) {
        Device* d = MediaDevice(s, number);
        return d && d->live.front() != nullptr;
    }
    auto it = s.byNumber.find(number);
    return it != s.byNumber.end() && it->second.first->live[it->second.second] != nullptr;
}

}  // namespace v4l2emu
