// A capture source whose stream configuration can be missing or unable to give its format; it streams
// plain RGB24 frames (every byte the frame number) every 10 ms.
#ifndef TARNELO_TESTING_FAKE_CAPTURE_SOURCE_H
#define TARNELO_TESTING_FAKE_CAPTURE_SOURCE_H

#include "dshow/base/source_filter.h"

namespace tarnelo::testing {

enum class StreamConfigFault { None, NotOffered, NoFormat };

class FakeCaptureSource final : public SourceFilter {
public:
    FakeCaptureSource(LONG width, LONG height, StreamConfigFault fault);

protected:
    HRESULT ProduceNext() override;

private:
    class Pin;
    Pin* pin_;
    BYTE frame_ = 0;
};

}  // namespace tarnelo::testing

#endif
