// A filter graph that only records what is asked of it, so that tests can see the order of a walk.
#ifndef TARNELO_TESTING_FAKE_FILTER_GRAPH_H
#define TARNELO_TESTING_FAKE_FILTER_GRAPH_H

#include <string>
#include <vector>

#include "com/com_object.h"

namespace tarnelo::testing {

class FakeFilterGraph : public ComObject<IGraphBuilder> {
public:
    STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) override;
    STDMETHOD(RemoveFilter)(IBaseFilter* filter) override;
    STDMETHOD(EnumFilters)(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHOD(FindFilterByName)(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHOD(ConnectDirect)(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHOD(Reconnect)(IPin*) override { return E_NOTIMPL; }
    // Disconnects the pin itself (one end), as a graph does.
    STDMETHOD(Disconnect)(IPin* pin) override;
    STDMETHOD(SetDefaultSyncSource)() override { return E_NOTIMPL; }
    STDMETHOD(Connect)(IPin*, IPin*) override { return E_NOTIMPL; }
    STDMETHOD(Render)(IPin*) override { return E_NOTIMPL; }

    // "add F", "remove F", "disconnect F.P" in call order, with filter and pin names.
    const std::vector<std::string>& calls() const { return calls_; }
    // The filters still in the graph, by name, in the order they were added.
    std::vector<std::string> filterNames() const;

private:
    std::vector<ComPtr<IBaseFilter>> filters_;
    std::vector<std::string> calls_;
};

}  // namespace tarnelo::testing

#endif
