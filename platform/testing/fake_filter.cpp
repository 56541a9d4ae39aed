/*
 * Implements a fake filter that owns its pins as COM objects and records only its state, graph and
 * name. Pins are handed out through FindPin, or through an enumerator built from a snapshot of the
 * list; enumeration fails instead when pinsFail is set.
 */
#include "testing/fake_filter.h"

#include "com/enumerator.h"

namespace tarnelo::testing {

FakeFilter::FakeFilter(std::u16string name, std::vector<FakePinSetup> pins, bool pinsFail)
    : name_(std::move(name)), pinsFail_(pinsFail) {
    // Each pin gets a raw pointer back to this filter. The destructor clears those pointers, so
    // pins that outlive the filter do not report a dead owner.
    for (auto& setup : pins) pins_.push_back(MakeComObject<FakePin>(this, std::move(setup)));
}

FakeFilter::~FakeFilter() {
    for (auto& pin : pins_) pin->DetachOwner();
}

HRESULT FakeFilter::Stop() {
    state_ = State_Stopped;
    return S_OK;
}

HRESULT FakeFilter::Pause() {
    state_ = State_Paused;
    return S_OK;
}

HRESULT FakeFilter::Run(REFERENCE_TIME) {
    state_ = State_Running;
    return S_OK;
}

HRESULT FakeFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT FakeFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

HRESULT FakeFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = nullptr;
    if (pinsFail_) return E_FAIL;
    std::vector<ComPtr<IPin>> list(pins_.begin(), pins_.end());
    *pins = MakeComObject<PinEnumerator>(std::move(list)).detach();
    return S_OK;
}

HRESULT FakeFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    for (auto& p : pins_)
        if (p->setup().name == id) {
            *pin = ComPtr<IPin>(p).detach();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FakeFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    // Truncates the name to MAX_FILTER_NAME - 1 units so the terminator always fits.
    size_t n = std::min<size_t>(name_.size(), MAX_FILTER_NAME - 1);
    name_.copy(info->achName, n);
    info->achName[n] = 0;
    info->pGraph = graph_;
    // The caller gets a counted graph reference to release, even though the filter itself holds
    // graph_ uncounted.
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT FakeFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    graph_ = graph;
    if (name) name_ = name;
    return S_OK;
}

}  // namespace tarnelo::testing
