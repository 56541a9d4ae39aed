/*
 * Implements a recording graph that keeps counted references to the filters added to it. It logs
 * each add, remove and disconnect by name: filters are named through QueryFilterInfo, and pins
 * through QueryPinInfo as filter.pin.
 */
#include "testing/fake_filter_graph.h"

#include <algorithm>

namespace tarnelo::testing {
namespace {

std::string Narrow(const WCHAR* text) {
    std::string s;
    for (; text && *text; ++text) s += static_cast<char>(*text);
    return s;
}

std::string FilterName(IBaseFilter* filter) {
    FILTER_INFO info{};
    // Returns "?" for a null filter or for one whose info cannot be had. The graph reference that
    // QueryFilterInfo adds is released at once.
    if (!filter || filter->QueryFilterInfo(&info) != S_OK) return "?";
    if (info.pGraph) info.pGraph->Release();
    return Narrow(info.achName);
}

std::string PinName(IPin* pin) {
    PIN_INFO info{};
    if (pin->QueryPinInfo(&info) != S_OK) return "?.?";
    std::string name = FilterName(info.pFilter) + "." + Narrow(info.achName);
    if (info.pFilter) info.pFilter->Release();
    return name;
}

}  // namespace

HRESULT FakeFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    filters_.emplace_back(filter);
    filter->JoinFilterGraph(this, name);
    calls_.push_back("add " + FilterName(filter));
    return S_OK;
}

HRESULT FakeFilterGraph::RemoveFilter(IBaseFilter* filter) {
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; });
    // The removal is logged even when the filter is not in the graph.
    calls_.push_back("remove " + FilterName(filter));
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    // Holding a reference across erase keeps the filter alive for the JoinFilterGraph call that
    // detaches it.
    ComPtr<IBaseFilter> kept = *it;
    filters_.erase(it);
    kept->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FakeFilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    calls_.push_back("disconnect " + PinName(pin));
    return pin->Disconnect();
}

std::vector<std::string> FakeFilterGraph::filterNames() const {
    std::vector<std::string> names;
    for (const auto& f : filters_) names.push_back(FilterName(f.get()));
    return names;
}

}  // namespace tarnelo::testing
