// One mmapped device buffer, unmapped when the object goes.
//
// Threads: any, one at a time.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_MAPPING_H
#define TARNELO_PLATFORM_DEVICES_V4L2_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "devices/v4l2/v4l2_device_ops.h"

namespace tarnelo {

class V4l2Mapping {
public:
    V4l2Mapping() = default;
    // Adopts a mapping made through ops.
    V4l2Mapping(V4l2DeviceOps& ops, void* address, size_t length) : ops_(&ops), address_(address), length_(length) {}
    // The source keeps its ops and length but loses its address, so its destructor unmaps nothing.
    V4l2Mapping(V4l2Mapping&& other) noexcept
        : ops_(other.ops_), address_(std::exchange(other.address_, nullptr)), length_(other.length_) {}
    // Unmaps whatever this object held before taking over the other mapping; self-assignment
    // changes nothing.
    V4l2Mapping& operator=(V4l2Mapping&& other) noexcept {
        if (this != &other) {
            reset();
            ops_ = other.ops_;
            address_ = std::exchange(other.address_, nullptr);
            length_ = other.length_;
        }
        return *this;
    }
    V4l2Mapping(const V4l2Mapping&) = delete;
    V4l2Mapping& operator=(const V4l2Mapping&) = delete;
    ~V4l2Mapping() { reset(); }

    // Null for a default, failed or moved-from mapping.
    const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }
    size_t length() const { return length_; }

    // Clearing address_ before unmapping makes a second reset, or the destructor after one, do
    // nothing.
    void reset() {
        if (void* a = std::exchange(address_, nullptr)) ops_->Munmap(a, length_);
    }

private:
    V4l2DeviceOps* ops_ = nullptr;
    void* address_ = nullptr;
    size_t length_ = 0;
};

}  // namespace tarnelo

#endif
