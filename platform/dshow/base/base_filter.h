// The filter every platform filter derives from: its state (stopped, paused, running), its place in a graph,
// and its pins, which it owns. Subclasses add pins in their constructor and react to state changes through
// the On... hooks below.
//
// Threads: IBaseFilter's methods run on the graph's thread (the GUI). Streaming threads only read state()
// and StreamTime() and hold streamLock() while a sample is inside the filter; Stop takes that lock after
// the state turned Stopped, so once Stop returns no sample is inside the filter and none will enter.
#ifndef TARNELO_DSHOW_BASE_BASE_FILTER_H
#define TARNELO_DSHOW_BASE_BASE_FILTER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dshow.h>

#include "com/com_object.h"
#include "dshow/base/base_pin.h"
#include "wide_string.h"

namespace tarnelo {

class BaseFilter : public ComObject<IBaseFilter> {
public:
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    STDMETHOD(Stop)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Run)(REFERENCE_TIME start) override;
    STDMETHOD(GetState)(DWORD timeoutMs, FILTER_STATE* state) override;
    STDMETHOD(SetSyncSource)(IReferenceClock* clock) override;
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) override;
    STDMETHOD(EnumPins)(IEnumPins** pins) override;
    STDMETHOD(FindPin)(LPCWSTR id, IPin** pin) override;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) override;
    // The graph is borrowed, not counted: the graph holds the filter.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHOD(QueryVendorInfo)(LPWSTR* info) override;

    // Any thread.
    FILTER_STATE state() const { return state_.load(std::memory_order_acquire); }
    // Any thread. 100-ns units since the last Run; 0 unless running.
    REFERENCE_TIME StreamTime() const;
    // Any thread. The stream time by the graph's reference clock: the clock's time less the start the last
    // Run was given. False without a clock (our graph sets none; its filters count from Run instead).
    bool ClockStreamTime(REFERENCE_TIME* time) const;
    // Held by input pins while a sample is inside the filter.
    std::mutex& streamLock() { return streamLock_; }

    // Graph thread.
    size_t PinCount() const { return pins_.size(); }
    BasePin* GetPin(size_t index) const { return index < pins_.size() ? pins_[index].get() : nullptr; }
    // Borrowed; null outside a graph.
    IFilterGraph* graph() const { return graph_; }

    // Any thread, while in a graph (the graph stops its filters before it goes). Tells the graph of an
    // event (EC_...); dropped outside a graph or when the graph takes no events.
    void NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    const WString& name() const { return name_; }

protected:
    explicit BaseFilter(REFCLSID clsid);
    ~BaseFilter() override;

    // Makes a pin of type P with (*this, args...) and keeps it; call from the constructor.
    template <class P, class... Args>
    P* AddPin(Args&&... args) {
        auto pin = std::make_unique<P>(*this, std::forward<Args>(args)...);
        P* raw = pin.get();
        pins_.push_back(std::move(pin));
        return raw;
    }

    // Graph thread, leaving Stopped (before the state changes): acquire what streaming needs. A failure
    // keeps the filter stopped.
    virtual HRESULT OnActive() { return S_OK; }
    // Graph thread, entering Running (state already Running).
    virtual HRESULT OnRun() { return S_OK; }
    // Graph thread, leaving Running (state already changed): end own streaming threads here.
    virtual void OnStopStreaming() {}
    // Graph thread, after the state turned Stopped and the last sample left.
    virtual void OnInactive() {}

private:
    const CLSID clsid_;
    std::vector<std::unique_ptr<BasePin>> pins_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::atomic<int64_t> runStartNs_{0};
    mutable std::mutex clockMutex_;  // guards clock_ and clockStart_: set by the graph, read while streaming
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME clockStart_ = 0;  // as the last Run was given it
    std::mutex streamLock_;
    IFilterGraph* graph_ = nullptr;
    std::atomic<IMediaEventSink*> eventSink_{nullptr};  // the graph's, borrowed like the graph
    WString name_;
};

}  // namespace tarnelo

#endif
