// CLSID_FilterGraph: holds filters under unique names, connects pins (directly, or through converters from
// the registry), and runs and stops them together. QueryInterface also gives IMediaControl, the events
// of its filters (IMediaEventEx; filters report through IMediaEventSink), and the IVideoWindow of the
// renderer in the graph.
//
// Threads: every method on the graph's thread (the GUI), except IMediaEventEx's and Notify (any thread).
// Stop returns once no filter will receive another sample: sources stop first (their threads joined), then
// the rest from upstream to downstream. Run and Pause fail, with the graph stopped, when a filter cannot
// start: a file writer whose file cannot be made fails them with HRESULT_FROM_WIN32 of the reason.
#ifndef TARNELO_DSHOW_GRAPH_FILTER_GRAPH_H
#define TARNELO_DSHOW_GRAPH_FILTER_GRAPH_H

#include <string>
#include <vector>

#include <dshow.h>

#include "com/com_object.h"
#include "dshow/graph/graph_events.h"

namespace tarnelo {

class FilterGraph final : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaEventSink> {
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
    // Directly, else through one or two converters (CLSID_Colour, CLSID_MjpegDec, CLSID_TarneloH264Decoder) that are
    // registered.
    STDMETHOD(Connect)(IPin* out, IPin* in) override;
    // To a new default video renderer.
    STDMETHOD(Render)(IPin* out) override;

    STDMETHOD(Run)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Stop)() override;
    STDMETHOD(GetState)(LONG timeoutMs, OAFilterState* state) override;

    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;
    STDMETHOD(GetEventHandle)(OAEVENT* event) override;
    STDMETHOD(GetEvent)(long* code, LONG_PTR* param1, LONG_PTR* param2, long msTimeout) override;
    STDMETHOD(WaitForCompletion)(long msTimeout, long* code) override;
    STDMETHOD(CancelDefaultHandling)(long code) override;
    STDMETHOD(RestoreDefaultHandling)(long code) override;
    STDMETHOD(FreeEventParams)(long code, LONG_PTR param1, LONG_PTR param2) override;
    STDMETHOD(SetNotifyWindow)(OAHWND window, long message, LONG_PTR instance) override;
    STDMETHOD(SetNotifyFlags)(long flags) override;
    STDMETHOD(GetNotifyFlags)(long* flags) override;

    // Queues the event for GetEvent; nothing is handled by the graph itself.
    STDMETHOD(Notify)(long code, LONG_PTR param1, LONG_PTR param2) override;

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
    // Keeps the list of graphs out of Stopped, which the process stops when it exits.
    void NoteActive(bool active);
    // Filters ordered so that each comes before those it feeds.
    std::vector<ComPtr<IBaseFilter>> UpstreamFirst();

    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
    GraphEvents events_;
};

}  // namespace tarnelo

#endif
