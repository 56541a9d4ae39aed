// A camera as a description file tells it (the layout of the UVC device descriptions: card, bus info,
// nodes with their formats, controls). Entries stay in the file's order, duplicates included, as the
// device reported them.
#ifndef TARNELO_V4L2_EMULATOR_DESCRIPTION_H
#define TARNELO_V4L2_EMULATOR_DESCRIPTION_H

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v4l2emu {

// The frame durations of one size: a list, or a range with a step (continuous: step 1/1 of the finest
// unit, as drivers report it).
struct IntervalSet {
    enum class Kind { Discrete, Stepwise, Continuous } kind = Kind::Discrete;
    std::vector<v4l2_fract> discrete;
    v4l2_fract min{}, max{}, step{};
};

// One line of the format list: a discrete size, or a range of sizes.
struct SizeEntry {
    uint32_t fourcc = 0;
    enum class Kind { Discrete, Stepwise, Continuous } kind = Kind::Discrete;
    uint32_t width = 0, height = 0;  // discrete
    uint32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0, stepWidth = 1, stepHeight = 1;
    IntervalSet intervals;
};

struct ControlEntry {
    std::string name;
    uint32_t id = 0;
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    int32_t value = 0;
    std::vector<std::pair<int32_t, std::string>> menu;
    uint32_t flags = 0;
};

struct NodeDescription {
    std::vector<SizeEntry> sizes;  // empty: a metadata-only node
    std::vector<ControlEntry> controls;
    std::optional<SizeEntry> currentFormat;  // its first interval is the current one
};

struct Description {
    std::string card;  // empty when the file gives none
    std::string driver = "uvcvideo";
    std::string busInfo;  // empty when the file gives none
    std::string serial;   // the USB device's serial number; empty when the file gives none
    uint32_t driverVersion = 0;
    std::vector<NodeDescription> nodes;
};

// Parses a description; false with a message naming the file and line when it cannot be read or a line
// is not in the layout.
bool ParseDescription(const std::string& path, Description* out, std::string* error);

// Fractions of a second per frame; {0, 1} for a rate that no V4L2 fraction states (not above 0, or above
// 2^32 - 1 frames a second).
v4l2_fract IntervalForRate(double fps);
double Seconds(const v4l2_fract& f);

// The standard control id of a control name as drivers print it ("brightness"), 0 for an unknown name.
uint32_t ControlIdOfName(const std::string& name);

}  // namespace v4l2emu

#endif
