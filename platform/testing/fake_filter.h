// A filter with chosen pins, directions and media types; its pins can be made impossible to enumerate.
// Only what discovery, the encoder search and the graph walks call does anything.
#ifndef TARNELO_TESTING_FAKE_FILTER_H
#define TARNELO_TESTING_FAKE_FILTER_H

#include <string>
#include <vector>

#include "com/com_object.h"
#include "testing/fake_pin.h"

namespace tarnelo::testing {

class FakeFilter : public ComObject<IBaseFilter> {
public:
    explicit FakeFilter(std::u16string name, std::vector<FakePinSetup> pins = {}, bool pinsFail = false);
    ~FakeFilter() override;

    STDMETHOD(GetClassID)(CLSID* clsid) override { return E_NOTIMPL; }
    STDMETHOD(Stop)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Run)(REFERENCE_TIME start) override;
    STDMETHOD(GetState)(DWORD timeoutMs, FILTER_STATE* state) override;
    STDMETHOD(SetSyncSource)(IReferenceClock* clock) override { return S_OK; }
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) override;
    STDMETHOD(EnumPins)(IEnumPins** pins) override;
    STDMETHOD(FindPin)(LPCWSTR id, IPin** pin) override;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) override;
    // The graph is not counted: it owns the filter, as in every filter graph.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHOD(QueryVendorInfo)(LPWSTR* info) override { return E_NOTIMPL; }

    const std::u16string& name() const { return name_; }
    FakePin* pin(size_t index) const { return pins_.at(index).get(); }
    IFilterGraph* graph() const { return graph_; }

private:
    std::u16string name_;
    std::vector<ComPtr<FakePin>> pins_;
    bool pinsFail_;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;
};

}  // namespace tarnelo::testing

#endif
