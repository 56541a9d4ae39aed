/*
 * Keeps a filter's stopped, paused and running state in an atomic and moves between the states
 * through the IBaseFilter calls, running the subclass hooks around each change. Pause from Stopped
 * activates every pin and then calls OnActive; Run passes through Pause when stopped; Stop flips
 * the state under the stream lock before deactivating the pins. The reference clock and the start
 * given to Run are shared with streaming threads under clockMutex_, while the graph and its event
 * sink are kept without references.
 */
#include "dshow/base/base_filter.h"

#include <algorithm>
#include <chrono>

#include "com/enumerator.h"

namespace tarnelo {

namespace {
// A steady clock, so StreamTime never goes back when the wall clock is changed.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

BaseFilter::BaseFilter(REFCLSID clsid) : clsid_(clsid) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT BaseFilter::Pause() {
    FILTER_STATE from = state();
    if (from == State_Paused) return S_OK;
    if (from == State_Stopped) {
        HRESULT hr = S_OK;
        size_t active = 0;
        // Stops at the first failing pin. Active counts the pins whose Active ran, the failed one
        // included, so with three pins and the second failing, the first two get Inactive.
        for (; active < pins_.size() && SUCCEEDED(hr); ++active) hr = pins_[active]->Active();
        if (SUCCEEDED(hr)) hr = OnActive();
        if (FAILED(hr)) {
            for (size_t i = 0; i < active; ++i) pins_[i]->Inactive();
            return hr;
        }
        // The state changes only after every step succeeded, so any failure leaves the filter
        // Stopped.
        state_.store(State_Paused, std::memory_order_release);
        return S_OK;
    }
    state_.store(State_Paused, std::memory_order_release);
    OnStopStreaming();
    return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME start) {
    {
        std::lock_guard lock(clockMutex_);
        clockStart_ = start;
    }
    if (state() == State_Running) return S_OK;
    if (state() == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Stored before the release store of Running, so a thread that reads Running through state()
    // also sees this start.
    runStartNs_.store(NowNs(), std::memory_order_relaxed);
    state_.store(State_Running, std::memory_order_release);
    HRESULT hr = OnRun();
    if (FAILED(hr)) {
        // Stop sees Running, so it runs OnStopStreaming, deactivates the pins and calls
        // OnInactive.
        Stop();
        return hr;
    }
    return S_OK;
}

HRESULT BaseFilter::Stop() {
    FILTER_STATE from = state();
    if (from == State_Stopped) return S_OK;
    {
        // Waits for a sample inside the filter; none enters afterwards.
        std::lock_guard lock(streamLock_);
        state_.store(State_Stopped, std::memory_order_release);
    }
    if (from == State_Running) OnStopStreaming();
    for (auto& pin : pins_) pin->Inactive();
    OnInactive();
    return S_OK;
}

REFERENCE_TIME BaseFilter::StreamTime() const {
    if (state() != State_Running) return 0;
    // Nanoseconds divided by 100 give 100-ns units: 1.5 s after Run is 15,000,000.
    return (NowNs() - runStartNs_.load(std::memory_order_relaxed)) / 100;
}

HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = this->state();
    return S_OK;
}

bool BaseFilter::ClockStreamTime(REFERENCE_TIME* time) const {
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME start;
    {
        std::lock_guard lock(clockMutex_);
        // Copied under the lock so that GetTime is called without holding it.
        clock = clock_;
        start = clockStart_;
    }
    REFERENCE_TIME now = 0;
    if (!clock || FAILED(clock->GetTime(&now))) return false;
    *time = now - start;
    return true;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard lock(clockMutex_);
    clock_ = ComPtr<IReferenceClock>(clock);
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard lock(clockMutex_);
    *clock = nullptr;
    clock_.copy_to(clock);
    return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    std::vector<ComPtr<IPin>> list;
    for (auto& pin : pins_) list.emplace_back(static_cast<IPin*>(pin.get()));
    *pins = MakeComObject<PinEnumerator>(std::move(list)).detach();
    return S_OK;
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    for (auto& p : pins_) {
        if (p->name() == id) {
            *pin = p.get();
            (*pin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    // Truncated to leave room for the terminator within MAX_FILTER_NAME.
    size_t n = std::min<size_t>(name_.size(), MAX_FILTER_NAME - 1);
    std::copy_n(name_.data(), n, info->achName);
    info->achName[n] = 0;
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    graph_ = graph;
    // Held without a reference, as the graph is: a counted one would keep the graph alive, and taking one
    // on a streaming thread could race the graph's last Release.
    IMediaEventSink* sink = nullptr;
    // The reference QueryInterface added is released at once, which keeps the sink borrowed like
    // the graph.
    if (graph && graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)) == S_OK && sink)
        sink->Release();
    else
        sink = nullptr;
    eventSink_.store(sink, std::memory_order_release);
    name_ = graph && name ? WString(name) : WString();
    return S_OK;
}

void BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    if (IMediaEventSink* sink = eventSink_.load(std::memory_order_acquire)) sink->Notify(code, param1, param2);
}

HRESULT BaseFilter::QueryVendorInfo(LPWSTR* info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

}  // namespace tarnelo
