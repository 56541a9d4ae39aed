// CLSID_FilterGraph: holds filters under unique names, connects pins (directly, or through converters from
// the registry), and runs and stops them together. QueryInterface also gives IMediaControl, and the
// IVideoWindow of the renderer in the graph.
//
// Threads: every method on the graph's thread (the GUI). Stop returns once no filter will receive another
// sample: sources stop first (their threads joined), then the rest from upstream to downstream.
#ifndef TARNELO_DSHOW_GRAPH_FILTER_GRAPH_H
#define TARNELO_DSHOW_GRAPH_FILTER_GRAPH_H

#include <string>
#include <vector>

#include <dshow.h>

#include "com/com_object.h"

namespace tarnelo {

class FilterGraph final : public ComObject<IGraphBuilder, IMediaControl> {
public:
    FilterGraph() = default;

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;

    // A taken name gets a numbered suffix and VFW_S_DUPLICATE_NAME.
    STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) override;
    // Disconnects the filter's pins (both sides) first.
    STDMETHOD(RemoveFilter)(IBaseFilter* filter) override;
    STDMETHOD(EnumFilters)(IEnumFilters** filters) override;
    STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** filter) override;
    STDMETHOD(ConnectDirect)(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(Reconnect)(IPin* pin) override;
    // This pin only; the caller disconnects the other side too.
    STDMETHOD(Disconnect)(IPin* pin) override;
    STDMETHOD(SetDefaultSyncSource)() override;
    // Directly, else through one or two converters (CLSID_Colour, CLSID_MjpegDec) that are registered.
    STDMETHOD(Connect)(IPin* out, IPin* in) override;
    // To a new default video renderer.
    STDMETHOD(Render)(IPin* out) override;

    STDMETHOD(Run)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Stop)() override;
    STDMETHOD(GetState)(LONG timeoutMs, OAFilterState* state) override;

private:
    ~FilterGraph() override;

    struct Entry {
        ComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    Entry* Find(IBaseFilter* filter);
    bool InGraph(IPin* pin);
    std::u16string UniqueName(LPCWSTR wanted);
    HRESULT ConnectThrough(IPin* out, IPin* in, int depth);
    // Filters ordered so that each comes before those it feeds.
    std::vector<ComPtr<IBaseFilter>> UpstreamFirst();

    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
};

}  // namespace tarnelo

#endif
