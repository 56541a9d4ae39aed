// CLSID_SmartTee: one input, two outputs with the input's type, "Capture" and "Preview". The capture output
// gets every sample on the upstream thread. A preview whose input may block (ReceiveCanBlock) gets the latest
// sample on the tee's own thread, and a preview sample still waiting when the next arrives is dropped, so
// preview never slows capture; a preview that never waits (the video renderer) gets each sample on the
// upstream thread, before the capture output, which spares a thread wake-up per frame.
// Downstream filters share the sample and must treat it as read-only.
#ifndef TARNELO_DSHOW_CORE_FILTERS_SMART_TEE_H
#define TARNELO_DSHOW_CORE_FILTERS_SMART_TEE_H

#include <condition_variable>
#include <mutex>
#include <thread>

#include "dshow/base/base_filter.h"
#include "dshow/base/base_input_pin.h"
#include "dshow/base/base_output_pin.h"

namespace tarnelo {

class SmartTee final : public BaseFilter {
public:
    SmartTee();

    // Streaming thread (the upstream one), stream lock held.
    HRESULT Receive(IMediaSample* sample);
    HRESULT EndOfStream();
    void FrameLost();
    BaseInputPin* input() const { return input_; }

    // Preview samples dropped because the previous one was still waiting, for tests and benchmarks.
    uint64_t previewDropped() const;

protected:
    HRESULT OnActive() override;
    void OnInactive() override;

private:
    ~SmartTee() override;
    void PreviewThread();

    BaseInputPin* input_;
    BaseOutputPin* capture_;
    BaseOutputPin* preview_;

    // Guards pending_, pendingEnd_, quit_ and dropped_: the camera's thread hands samples on, the tee's own
    // thread takes them.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ComPtr<IMediaSample> pending_;
    bool pendingEnd_ = false;
    bool quit_ = false;
    bool previewInline_ = false;  // set while stopped, read on the streaming thread
    uint64_t dropped_ = 0;
    std::thread thread_;
};

}  // namespace tarnelo

#endif
