/*
 * Runs a source's own streaming thread. OnRun starts ThreadMain, which calls ProduceNext until a
 * stop is requested, S_FALSE ends the stream or a call fails. stop_ under mutex_ is the stop flag,
 * and wake_ wakes WaitUntil sleepers. Stopping sets the flag, wakes the producer and joins.
 */
#include "dshow/base/source_filter.h"

#include "log.h"

namespace tarnelo {

SourceFilter::~SourceFilter() {
    if (thread_.joinable()) {
        TLOG_ERROR("dshow", "a source filter was released while streaming; stopping it now");
        OnStopStreaming();
    }
}

HRESULT SourceFilter::OnRun() {
    if (thread_.joinable()) {
        // A thread that is running and not stopping is left alone. One that is stopping is joined
        // before a new one starts.
        if (!StopRequested()) return S_OK;
        thread_.join();
    }
    {
        std::lock_guard lock(mutex_);
        // The flag is cleared before the thread starts, so the new thread does not see the
        // previous stop.
        stop_ = false;
    }
    thread_ = std::thread([this] { ThreadMain(); });
    return S_OK;
}

void SourceFilter::RequestStop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    WakeProducer();
}

void SourceFilter::OnStopStreaming() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

void SourceFilter::OnInactive() { OnStopStreaming(); }

bool SourceFilter::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stop_;
}

bool SourceFilter::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Returns true when the deadline passed, and false as soon as a stop is requested.
    return !wake_.wait_until(lock, deadline, [this] { return stop_; });
}

void SourceFilter::ThreadMain() {
    HRESULT hr = OnThreadStart();
    if (FAILED(hr)) {
        TLOG_ERROR("dshow", "source could not start streaming: 0x%08x", static_cast<unsigned>(hr));
        // When the start fails, the thread ends without OnThreadEnd.
        return;
    }
    while (!StopRequested()) {
        hr = ProduceNext();
        // S_FALSE means the source is finished: each output pin delivers end of stream. A stop
        // request ends the loop without it.
        if (hr == S_FALSE) {
            for (size_t i = 0; i < PinCount(); ++i)
                if (GetPin(i)->direction() == PINDIR_OUTPUT)
                    static_cast<BaseOutputPin*>(GetPin(i))->DeliverEndOfStream();
            break;
        }
        if (FAILED(hr)) {
            TLOG_ERROR("dshow", "source stopped streaming: 0x%08x", static_cast<unsigned>(hr));
            break;
        }
    }
    OnThreadEnd();
}

}  // namespace tarnelo
