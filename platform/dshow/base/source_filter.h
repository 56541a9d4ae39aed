// A source: one streaming thread per running filter. Run starts it; Stop (or Pause) wakes and joins it, so
// once Stop returns the source delivers nothing more. The thread calls ProduceNext over and over; it fills
// samples from its output pins' GetDeliveryBuffer and hands them to Deliver.
//
// Ownership: a sample from GetDeliveryBuffer is the producer's; Deliver borrows it for the call (a
// downstream filter that keeps it takes its own reference). Release it after Deliver.
// Stop the filter before its last Release (the graph does): the thread does not keep the filter alive.
#ifndef TARNELO_DSHOW_BASE_SOURCE_FILTER_H
#define TARNELO_DSHOW_BASE_SOURCE_FILTER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "dshow/base/base_filter.h"
#include "dshow/base/base_output_pin.h"

namespace tarnelo {

class SourceFilter : public BaseFilter {
protected:
    explicit SourceFilter(REFCLSID clsid) : BaseFilter(clsid) {}
    ~SourceFilter() override;

    // Streaming thread. Produces and delivers the next sample(s). S_OK: called again; S_FALSE: end of stream
    // (EndOfStream goes to every connected output) and the thread ends; a failure ends the thread too.
    virtual HRESULT ProduceNext() = 0;
    // Streaming thread, before the first and after the last ProduceNext.
    virtual HRESULT OnThreadStart() { return S_OK; }
    virtual void OnThreadEnd() {}
    // Graph thread, while stopping: wake a ProduceNext blocked somewhere other than WaitUntil (a device).
    virtual void WakeProducer() {}

    // Streaming thread. Waits until the deadline or until streaming stops; false when it stops.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);
    // Any thread.
    bool StopRequested() const;
    // Graph thread. Tells the streaming thread to end without waiting for it; Run, Stop and
    // OnStopStreaming wait for it.
    void RequestStop();

    // Waits for a thread told to end, then starts one.
    HRESULT OnRun() override;
    // Tells the thread to end and waits for it.
    void OnStopStreaming() override;
    // Waits for a thread told to end while paused.
    void OnInactive() override;

private:
    void ThreadMain();

    mutable std::mutex mutex_;  // guards stop_: the state change asks, the filter's thread sees it
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tarnelo

#endif
