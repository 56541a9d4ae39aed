// A source without a thread of its own: one output pin offering exactly one type, and the test thread pushes
// each sample through it (with the times the test gives) while the filter runs.
#ifndef TARNELO_TESTING_PUSH_SOURCE_H
#define TARNELO_TESTING_PUSH_SOURCE_H

#include <cstdint>
#include <vector>

#include "dshow/base/base_filter.h"
#include "dshow/base/base_output_pin.h"

namespace tarnelo::testing {

class PushSource final : public BaseFilter {
public:
    class Pin;

    // bufferSize: 0 sizes the buffers from the type.
    explicit PushSource(MediaType type, size_t bufferSize = 0);
    Pin* pin() const { return pin_; }

    // Delivers a sync point of these bytes, from start for duration; what the downstream Receive returned.
    HRESULT Push(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME duration);
    HRESULT Push(const std::vector<uint8_t>& data, REFERENCE_TIME start, REFERENCE_TIME duration) {
        return Push(data.data(), data.size(), start, duration);
    }

private:
    Pin* pin_;
};

class PushSource::Pin final : public BaseOutputPin {
public:
    Pin(BaseFilter& filter, MediaType type, size_t bufferSize);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool GetMediaType(int index, MediaType* type) override;

protected:
    void DecideBufferSize(ALLOCATOR_PROPERTIES* props) override;

private:
    MediaType type_;
    size_t bufferSize_;
};

}  // namespace tarnelo::testing

#endif
