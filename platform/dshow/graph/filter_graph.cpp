#include "dshow/graph/filter_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "com/enumerator.h"
#include "dshow/graph/pin_queries.h"
#include "dshow/platform_clsids.h"
#include "dshow/media_type.h"
#include "log.h"

namespace tarnelo {

namespace {

struct Converter {
    const CLSID& clsid;
    const char16_t* name;
};
// What intelligent connect may insert, in the order it tries them.
const Converter kConverters[] = {
    {CLSID_Colour, u"Colour Converter"},
    {CLSID_MjpegDec, u"MJPEG Decoder"},
    {CLSID_TarneloH264Decoder, u"H.264 Decoder"},
};

// Two types of one video picture: the same size and rate, whatever the pixel format. Types without a video
// header are each a picture of their own.
bool SamePicture(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const bool videoA = a.formattype == FORMAT_VideoInfo && a.pbFormat && a.cbFormat >= sizeof(VIDEOINFOHEADER);
    const bool videoB = b.formattype == FORMAT_VideoInfo && b.pbFormat && b.cbFormat >= sizeof(VIDEOINFOHEADER);
    if (!videoA || !videoB) return &a == &b;
    const auto* x = reinterpret_cast<const VIDEOINFOHEADER*>(a.pbFormat);
    const auto* y = reinterpret_cast<const VIDEOINFOHEADER*>(b.pbFormat);
    return x->bmiHeader.biWidth == y->bmiHeader.biWidth &&
           std::abs(x->bmiHeader.biHeight) == std::abs(y->bmiHeader.biHeight) &&
           x->AvgTimePerFrame == y->AvgTimePerFrame;
}

// Intermediate filters intelligent connect may chain between two pins.
constexpr int kMaxIntermediates = 2;

void DisconnectBothSides(IPin* pin) {
    if (ComPtr<IPin> peer = PeerOf(pin)) peer->Disconnect();
    pin->Disconnect();
}

// Graphs out of Stopped. A process that exits without stopping them (the X connection lost, say: the
// toolkit calls exit) stops them on the way out, so their file writers finish their files. Never freed:
// the exit handler may run after static objects are gone.
struct ActiveGraphs {
    std::mutex mutex;
    std::vector<FilterGraph*> graphs;
};
ActiveGraphs& Active() {
    static auto* active = new ActiveGraphs;
    return *active;
}

void StopActiveGraphsAtExit() {
    std::vector<FilterGraph*> graphs;
    {
        std::lock_guard lock(Active().mutex);
        graphs = Active().graphs;
    }
    if (!graphs.empty()) TLOG_INFO("dshow", "the process exits with %zu graphs running: stopping them", graphs.size());
    for (FilterGraph* graph : graphs) graph->Stop();
}

}  // namespace

void FilterGraph::NoteActive(bool active) {
    static std::once_flag once;
    // Registered once the first graph runs, so it runs before the exit handlers of what was made earlier
    // (the window system, the toolkit).
    if (active) std::call_once(once, [] { std::atexit(StopActiveGraphsAtExit); });
    std::lock_guard lock(Active().mutex);
    auto& graphs = Active().graphs;
    auto it = std::find(graphs.begin(), graphs.end(), this);
    if (active && it == graphs.end()) graphs.push_back(this);
    if (!active && it != graphs.end()) graphs.erase(it);
}

FilterGraph::~FilterGraph() {
    Stop();
    NoteActive(false);
    // Connections hold references both ways; break them so every filter can go.
    for (Entry& e : filters_)
        for (ComPtr<IPin>& pin : PinsOf(e.filter.get())) DisconnectBothSides(pin.get());
    for (Entry& e : filters_) e.filter->JoinFilterGraph(nullptr, nullptr);
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (ppv && riid == IID_IVideoWindow) {
        *ppv = nullptr;
        for (Entry& e : filters_)
            if (e.filter->QueryInterface(IID_IVideoWindow, ppv) == S_OK) return S_OK;
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
}

FilterGraph::Entry* FilterGraph::Find(IBaseFilter* filter) {
    for (Entry& e : filters_)
        if (e.filter.get() == filter) return &e;
    return nullptr;
}

bool FilterGraph::InGraph(IPin* pin) {
    ComPtr<IBaseFilter> owner = OwnerOf(pin);
    return owner && Find(owner.get());
}

std::u16string FilterGraph::UniqueName(LPCWSTR wanted) {
    std::u16string base = wanted ? std::u16string(wanted) : std::u16string(u"Filter");
    base.resize(std::min<size_t>(base.size(), MAX_FILTER_NAME - 6));
    auto taken = [this](const std::u16string& n) {
        return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == n; });
    };
    if (!taken(base)) return base;
    for (int i = 1;; ++i) {
        char suffix[16];
        int n = std::snprintf(suffix, sizeof suffix, " %04d", i);
        std::u16string candidate = base + std::u16string(suffix, suffix + n);
        if (!taken(candidate)) return candidate;
    }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    if (Find(filter)) return VFW_E_DUPLICATE_NAME;
    std::u16string unique = UniqueName(name);
    bool renamed = name && unique != name;
    HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr)) {
        TLOG_ERROR("dshow", "filter refused to join the graph: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    filters_.push_back(Entry{ComPtr<IBaseFilter>(filter), std::move(unique)});
    if (state_ != State_Stopped) {
        // Joins the graph's state, so Stop later finds it in step.
        hr = state_ == State_Running ? filter->Run(0) : filter->Pause();
        if (FAILED(hr)) TLOG_WARNING("dshow", "added filter did not start: 0x%08x", static_cast<unsigned>(hr));
    }
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    Entry* e = Find(filter);
    if (!e) return VFW_E_NOT_FOUND;
    ComPtr<IBaseFilter> keep = e->filter;
    keep->Stop();
    for (ComPtr<IPin>& pin : PinsOf(keep.get())) DisconnectBothSides(pin.get());
    keep->JoinFilterGraph(nullptr, nullptr);
    filters_.erase(filters_.begin() + (e - filters_.data()));
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters) {
    if (!filters) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> list;
    for (Entry& e : filters_) list.push_back(e.filter);
    *filters = MakeComObject<FilterEnumerator>(std::move(list)).detach();
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    for (Entry& e : filters_) {
        if (e.name == name) {
            e.filter.copy_to(filter);
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (!out || !in) return E_POINTER;
    if (!InGraph(out) || !InGraph(in)) return VFW_E_NOT_IN_GRAPH;
    return out->Connect(in, type);
}

HRESULT FilterGraph::Reconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    ComPtr<IPin> peer = PeerOf(pin);
    if (!peer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    IPin* out = dir == PINDIR_OUTPUT ? pin : peer.get();
    IPin* in = dir == PINDIR_OUTPUT ? peer.get() : pin;
    AM_MEDIA_TYPE type{};
    HRESULT hr = out->ConnectionMediaType(&type);
    if (FAILED(hr)) return hr;
    in->Disconnect();
    out->Disconnect();
    hr = out->Connect(in, &type);
    FreeMediaType(type);
    return hr;
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() { return S_OK; }

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    if (!InGraph(out) || !InGraph(in)) return VFW_E_NOT_IN_GRAPH;
    if (PeerOf(out) || PeerOf(in)) return VFW_E_ALREADY_CONNECTED;
    return ConnectThrough(out, in, kMaxIntermediates);
}

HRESULT FilterGraph::ConnectThrough(IPin* out, IPin* in, int depth) {
    CLSID upstream = GUID_NULL;
    if (ComPtr<IBaseFilter> owner = OwnerOf(out)) owner->GetClassID(&upstream);
    // The output's pictures in its order of preference, each tried directly and then through every converter
    // before the next: a camera's current mode (H.264, MJPEG) goes through its decoder rather than giving way
    // to another mode that the input or a converter takes as it is, while one picture in several pixel
    // formats (a decoder's output) connects directly where it can. Last, any type either side proposes.
    const std::vector<MediaType> types = TypesOf(out);
    std::vector<std::vector<const AM_MEDIA_TYPE*>> pictures;
    for (size_t i = 0; i < types.size(); ++i) {
        size_t g = 0;
        while (g < pictures.size() && !SamePicture(*pictures[g][0], types[i].get())) ++g;
        if (g == pictures.size()) pictures.emplace_back();
        pictures[g].push_back(&types[i].get());
    }
    pictures.push_back({nullptr});
    // The output in this type into a new converter, and on from it; the converter goes again when that fails.
    auto throughConverter = [&](const Converter& c, const AM_MEDIA_TYPE* type) {
        ComPtr<IBaseFilter> converter;
        if (CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, converter.put_void()) != S_OK)
            return false;  // not registered here
        if (FAILED(AddFilter(converter.get(), c.name))) return false;
        for (ComPtr<IPin>& convIn : PinsOf(converter.get(), PINDIR_INPUT)) {
            if (out->Connect(convIn.get(), type) != S_OK) continue;
            for (ComPtr<IPin>& convOut : PinsOf(converter.get(), PINDIR_OUTPUT))
                if (ConnectThrough(convOut.get(), in, depth - 1) == S_OK) return true;
            DisconnectBothSides(convIn.get());
        }
        RemoveFilter(converter.get());
        return false;
    };
    for (const auto& picture : pictures) {
        for (const AM_MEDIA_TYPE* type : picture)
            if (out->Connect(in, type) == S_OK) return S_OK;
        if (depth == 0) continue;
        for (const AM_MEDIA_TYPE* type : picture)
            for (const Converter& c : kConverters)
                if (c.clsid != upstream && throughConverter(c, type)) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Render(IPin* out) {
    if (!out) return E_POINTER;
    if (!InGraph(out)) return VFW_E_NOT_IN_GRAPH;
    if (PeerOf(out)) return VFW_E_ALREADY_CONNECTED;
    ComPtr<IBaseFilter> renderer;
    HRESULT hr =
        CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.put_void());
    if (hr != S_OK) {
        TLOG_ERROR("dshow", "no video renderer to render to: 0x%08x", static_cast<unsigned>(hr));
        return VFW_E_CANNOT_RENDER;
    }
    if (FAILED(hr = AddFilter(renderer.get(), u"Video Renderer"))) return hr;
    for (ComPtr<IPin>& in : PinsOf(renderer.get(), PINDIR_INPUT))
        if (Connect(out, in.get()) == S_OK) return S_OK;
    RemoveFilter(renderer.get());
    return VFW_E_CANNOT_RENDER;
}

std::vector<ComPtr<IBaseFilter>> FilterGraph::UpstreamFirst() {
    // Kahn's order over the connections between filters of this graph.
    std::map<IBaseFilter*, int> feeders;
    std::map<IBaseFilter*, std::vector<IBaseFilter*>> feeds;
    for (Entry& e : filters_) feeders[e.filter.get()];
    for (Entry& e : filters_) {
        for (ComPtr<IPin>& pin : PinsOf(e.filter.get(), PINDIR_OUTPUT)) {
            ComPtr<IBaseFilter> next = OwnerOf(PeerOf(pin.get()).get());
            if (!next || !feeders.count(next.get())) continue;
            feeds[e.filter.get()].push_back(next.get());
            ++feeders[next.get()];
        }
    }
    std::vector<ComPtr<IBaseFilter>> order;
    std::vector<IBaseFilter*> ready;
    for (Entry& e : filters_)
        if (feeders[e.filter.get()] == 0) ready.push_back(e.filter.get());
    for (size_t i = 0; i < ready.size(); ++i) {
        order.emplace_back(ready[i]);
        for (IBaseFilter* next : feeds[ready[i]])
            if (--feeders[next] == 0) ready.push_back(next);
    }
    return order;
}

HRESULT FilterGraph::Run() {
    if (state_ == State_Running) return S_OK;
    std::vector<ComPtr<IBaseFilter>> order = UpstreamFirst();
    // Downstream first, so that every filter is ready before samples reach it; sources last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        HRESULT hr = (*it)->Run(0);
        if (FAILED(hr)) {
            TLOG_ERROR("dshow", "filter \"%s\" could not run: 0x%08x", NameOf(it->get()).c_str(),
                       static_cast<unsigned>(hr));
            state_ = State_Running;
            Stop();
            return hr;
        }
    }
    state_ = State_Running;
    NoteActive(true);
    return S_OK;
}

HRESULT FilterGraph::Pause() {
    std::vector<ComPtr<IBaseFilter>> order = UpstreamFirst();
    if (state_ == State_Running) {
        // Sources first, as for Stop.
        for (auto& f : order) f->Pause();
    } else {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            HRESULT hr = (*it)->Pause();
            if (FAILED(hr)) {
                state_ = State_Paused;
                Stop();
                return hr;
            }
        }
    }
    state_ = State_Paused;
    NoteActive(true);
    return S_OK;
}

HRESULT FilterGraph::Stop() {
    // Upstream first: once a filter's Stop returns it delivers nothing more, so each later filter has
    // received its last sample before it stops (a file writer finalises after the last frame).
    for (auto& f : UpstreamFirst()) f->Stop();
    state_ = State_Stopped;
    NoteActive(false);
    return S_OK;
}

HRESULT FilterGraph::GetState(LONG, OAFilterState* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

namespace {
// INFINITE, whether it came as -1 (a 32-bit long) or as 0xFFFFFFFF.
std::optional<std::chrono::milliseconds> Timeout(long ms) {
    if (ms < 0 || static_cast<unsigned long>(ms) >= INFINITE) return std::nullopt;
    return std::chrono::milliseconds(ms);
}
}  // namespace

HRESULT FilterGraph::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT FilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT FilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

HRESULT FilterGraph::GetEventHandle(OAEVENT* event) {
    if (!event) return E_POINTER;
    *event = 0;
    return E_NOTIMPL;
}

HRESULT FilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long msTimeout) {
    if (!code || !param1 || !param2) return E_POINTER;
    std::optional<GraphEvent> event = events_.Take(Timeout(msTimeout));
    if (!event) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    *code = event->code;
    *param1 = event->param1;
    *param2 = event->param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(long msTimeout, long* code) {
    if (!code) return E_POINTER;
    std::optional<GraphEvent> event =
        events_.WaitFor({EC_COMPLETE, EC_ERRORABORT, EC_STREAM_ERROR_STOPPED, EC_DEVICE_LOST}, Timeout(msTimeout));
    *code = event ? event->code : 0;
    return event ? S_OK : E_ABORT;
}

HRESULT FilterGraph::CancelDefaultHandling(long) { return S_OK; }

HRESULT FilterGraph::RestoreDefaultHandling(long) { return S_OK; }

HRESULT FilterGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) {
    events_.SetNotifyWindow(reinterpret_cast<HWND>(window), static_cast<UINT>(message), instance);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(long flags) {
    if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    events_.SetNoNotify(flags == AM_MEDIAEVENT_NONOTIFY);
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(long* flags) {
    if (!flags) return E_POINTER;
    *flags = events_.noNotify() ? AM_MEDIAEVENT_NONOTIFY : 0;
    return S_OK;
}

HRESULT FilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    TLOG_INFO("dshow", "graph event 0x%02lx (0x%08lx, 0x%08lx)", code, static_cast<long>(param1),
              static_cast<long>(param2));
    events_.Queue(GraphEvent{code, param1, param2});
    return S_OK;
}

}  // namespace tarnelo
