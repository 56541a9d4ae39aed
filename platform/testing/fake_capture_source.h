// A capture source whose stream configuration can be missing or unable to give its format, and which can be
// made unable to start; it streams plain RGB24 frames (every byte the frame number) every 10 ms.
#ifndef TARNELO_TESTING_FAKE_CAPTURE_SOURCE_H
#define TARNELO_TESTING_FAKE_CAPTURE_SOURCE_H

#include <atomic>

#include "dshow/base/source_filter.h"

namespace tarnelo::testing {

enum class StreamConfigFault { None, NotOffered, NoFormat };

class FakeCaptureSource final : public SourceFilter {
public:
    FakeCaptureSource(LONG width, LONG height, StreamConfigFault fault);

    // From now on every start fails (VFW_E_RUNTIME_ERROR), as with a camera taken by another program.
    void SetCannotStart(bool cannotStart) { cannotStart_ = cannotStart; }

protected:
    HRESULT OnActive() override;
    HRESULT ProduceNext() override;

private:
    class Pin;
    Pin* pin_;
    BYTE frame_ = 0;
    std::atomic<bool> cannotStart_{false};
};

}  // namespace tarnelo::testing

#endif
