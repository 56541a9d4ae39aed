/*
 * Builds capture graphs. It uses a graph set once through SetFiltergraph, or creates one when
 * first needed, and finds pins by direction, category and type. It routes a stream from a source
 * pin through an optional intermediate filter, then to a sink or to the graph's own Render. A
 * preview request on a source with only a capture pin is served by a smart tee placed at
 * BranchPoint, behind any decoder already on the capture branch; a later capture request then
 * continues from that tee's capture output. RenderStream and InsertTee undo the connections they
 * made when a step fails.
 */
#include "dshow/graph/capture_graph_builder.h"

#include <deque>
#include <set>

#include "dshow/graph/pin_queries.h"
#include "dshow/platform_clsids.h"
#include "dshow/media_type.h"
#include "log.h"

namespace tarnelo {

namespace {

bool PinMatches(IPin* pin, const GUID* category, const GUID* type) {
    // A null or GUID_NULL category matches every pin; the type check goes to PinCarries.
    if (category && *category != GUID_NULL && CategoryOf(pin) != *category) return false;
    return PinCarries(pin, type);
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                      bool unconnected = false) {
    for (ComPtr<IPin>& pin : PinsOf(filter, dir))
        if (PinMatches(pin.get(), category, type) && !(unconnected && PeerOf(pin.get()))) return pin;
    return {};
}

bool IsTee(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    return filter && filter->GetClassID(&clsid) == S_OK && clsid == CLSID_SmartTee;
}

// Only CLSID_MjpegDec and CLSID_TarneloH264Decoder count as decoders.
bool IsDecoder(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    return filter && filter->GetClassID(&clsid) == S_OK &&
           (clsid == CLSID_MjpegDec || clsid == CLSID_TarneloH264Decoder);
}

// Where preview branches off the capture stream: after a decoder that intelligent connect put at the head of
// the capture branch, so that preview does not decode every frame again; before a colour converter, whose
// output (a grabber's RGB24) the renderer would only have to convert again.
ComPtr<IPin> BranchPoint(IPin* capture) {
    ComPtr<IPin> at(capture);
    // Walks over decoders that have exactly one output, and only while that output is connected.
    // For a capture pin feeding MjpegDec, which feeds a colour converter, this returns MjpegDec's
    // output; two decoders in a row are both passed.
    for (;;) {
        ComPtr<IBaseFilter> next = OwnerOf(PeerOf(at.get()).get());
        if (!IsDecoder(next.get())) return at;
        std::vector<ComPtr<IPin>> outs = PinsOf(next.get(), PINDIR_OUTPUT);
        if (outs.size() != 1 || !PeerOf(outs[0].get())) return at;
        at = outs[0];
    }
}

}  // namespace

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
    if (!graph) return E_POINTER;
    // A graph can be set only once, and never after EnsureGraph has made one, so this call must
    // come before any call that needs a graph.
    if (graph_) return E_UNEXPECTED;
    graph_ = ComPtr<IGraphBuilder>(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::EnsureGraph() {
    if (graph_) return S_OK;
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.put_void());
}

HRESULT CaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
    if (!graph) return E_POINTER;
    *graph = nullptr;
    HRESULT hr = EnsureGraph();
    if (FAILED(hr)) return hr;
    graph_.copy_to(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::EnsureInGraph(IBaseFilter* filter, LPCWSTR name) {
    FILTER_INFO info{};
    // A filter that sits in another graph is refused; the reference QueryFilterInfo put on pGraph
    // is released either way.
    if (filter->QueryFilterInfo(&info) == S_OK && info.pGraph) {
        bool ours = info.pGraph == static_cast<IFilterGraph*>(graph_.get());
        info.pGraph->Release();
        return ours ? S_OK : VFW_E_NOT_IN_GRAPH;
    }
    HRESULT hr = graph_->AddFilter(filter, name);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CaptureGraphBuilder::SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                                               IFileSinkFilter** sink) {
    // The outputs are cleared first, so every failure leaves them null.
    if (mux) *mux = nullptr;
    if (sink) *sink = nullptr;
    if (!type || !file) return E_POINTER;
    if (!file[0]) return E_INVALIDARG;
    HRESULT hr = EnsureGraph();
    if (FAILED(hr)) return hr;

    // For AVI, the file writer gets an AVI mux in front of it. Any other type is taken as the
    // CLSID of a filter that writes the file itself, and that filter must expose IFileSinkFilter.
    const bool avi = *type == MEDIASUBTYPE_Avi;
    ComPtr<IBaseFilter> writer, first;
    if (FAILED(hr = CoCreateInstance(avi ? CLSID_FileWriter : *type, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     writer.put_void()))) {
        TLOG_ERROR("dshow", "no file writer to record with: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    auto fileSink = writer.as<IFileSinkFilter>();
    if (!fileSink) return E_NOINTERFACE;
    if (FAILED(hr = fileSink->SetFileName(file, nullptr))) return hr;
    if (FAILED(hr = graph_->AddFilter(writer.get(), u"File Writer"))) return hr;
    first = writer;

    if (avi) {
        ComPtr<IBaseFilter> aviMux;
        hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, aviMux.put_void());
        if (SUCCEEDED(hr)) hr = graph_->AddFilter(aviMux.get(), u"AVI Mux");
        if (SUCCEEDED(hr)) {
            ComPtr<IPin> out = FirstPin(aviMux.get(), PINDIR_OUTPUT, nullptr, nullptr);
            ComPtr<IPin> in = FirstPin(writer.get(), PINDIR_INPUT, nullptr, nullptr);
            // The mux's output joins the writer's input directly, with no type given and no filter
            // placed between them.
            hr = out && in ? graph_->ConnectDirect(out.get(), in.get(), nullptr) : VFW_E_NOT_FOUND;
            if (FAILED(hr)) graph_->RemoveFilter(aviMux.get());
        }
        if (FAILED(hr)) {
            TLOG_ERROR("dshow", "could not set up the AVI multiplexer: 0x%08x", static_cast<unsigned>(hr));
            // On a mux failure both new filters leave the graph: the mux just above and the writer
            // here.
            graph_->RemoveFilter(writer.get());
            return hr;
        }
        first = aviMux;
    }
    // mux receives the filter a stream should connect to (the mux for AVI, otherwise the writer),
    // and sink receives the writer's IFileSinkFilter.
    if (mux) first.copy_to(mux);
    if (sink) *sink = fileSink.detach();
    return S_OK;
}

HRESULT CaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                           void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!filter) return E_POINTER;
    // With a category, only the filter's own output pins of that category and type are searched,
    // nothing downstream.
    if (category && *category != GUID_NULL) {
        for (ComPtr<IPin>& pin : PinsOf(filter, PINDIR_OUTPUT))
            if (PinMatches(pin.get(), category, type) && pin->QueryInterface(riid, ppv) == S_OK) return S_OK;
        return E_NOINTERFACE;
    }
    // The filter, its pins, then downstream, nearest first.
    std::deque<ComPtr<IBaseFilter>> todo{ComPtr<IBaseFilter>(filter)};
    std::set<IBaseFilter*> seen;
    while (!todo.empty()) {
        ComPtr<IBaseFilter> f = todo.front();
        todo.pop_front();
        // seen keeps a filter reached twice, as when both tee outputs feed one mux, from being
        // searched again.
        if (!seen.insert(f.get()).second) continue;
        if (f->QueryInterface(riid, ppv) == S_OK) return S_OK;
        for (ComPtr<IPin>& pin : PinsOf(f.get())) {
            if (PinCarries(pin.get(), type) && pin->QueryInterface(riid, ppv) == S_OK) return S_OK;
            PIN_DIRECTION dir;
            if (pin->QueryDirection(&dir) == S_OK && dir == PINDIR_OUTPUT)
                if (ComPtr<IBaseFilter> next = OwnerOf(PeerOf(pin.get()).get())) todo.push_back(next);
        }
    }
    return E_NOINTERFACE;
}

HRESULT CaptureGraphBuilder::InsertTee(IPin* capture, ComPtr<IBaseFilter>* tee) {
    HRESULT hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, tee->put_void());
    if (FAILED(hr)) {
        TLOG_ERROR("dshow", "no tee to split the capture stream: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    if (FAILED(hr = graph_->AddFilter(tee->get(), u"Smart Tee"))) return hr;
    ComPtr<IPin> teeIn = FirstPin(tee->get(), PINDIR_INPUT, nullptr, nullptr);
    ComPtr<IPin> teeCapture = FirstPin(tee->get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr);

    // A capture branch already built moves behind the tee's capture output, with the same type.
    ComPtr<IPin> downstream = PeerOf(capture);
    // The old connection's type is kept for the plain reconnection and for the restore on failure,
    // and it is freed at the end.
    AM_MEDIA_TYPE type{};
    if (downstream) {
        capture->ConnectionMediaType(&type);
        graph_->Disconnect(downstream.get());
        graph_->Disconnect(capture);
    }
    // hr starts as a failure, so the plain path below runs unless the decoder path succeeds.
    hr = teeIn && teeCapture ? VFW_E_CANNOT_CONNECT : VFW_E_NOT_FOUND;
    if (teeIn && teeCapture && downstream && IsDecoder(OwnerOf(capture).get())) {
        // Behind a decoder the tee takes the decoder's first type, the picture the renderer shows as it is,
        // and the capture branch is connected again: a grabber's RGB24 then comes from a converter that
        // converts only the frames it reads, not from the decoder for every frame.
        hr = graph_->ConnectDirect(capture, teeIn.get(), nullptr);
        // Intelligent connect may put a converter between the tee's capture output and the old
        // capture branch.
        if (SUCCEEDED(hr)) hr = graph_->Connect(teeCapture.get(), downstream.get());
        // On failure the decoder and the tee are parted again, so the plain path can start afresh.
        if (FAILED(hr)) {
            graph_->Disconnect(teeIn.get());
            graph_->Disconnect(capture);
        }
    }
    if (FAILED(hr) && teeIn && teeCapture) {
        // The plain path reuses the old type on both sides, so an existing branch gets the same
        // type it had before.
        hr = graph_->ConnectDirect(capture, teeIn.get(), downstream ? &type : nullptr);
        if (SUCCEEDED(hr) && downstream) hr = graph_->ConnectDirect(teeCapture.get(), downstream.get(), &type);
    }
    // On failure the tee leaves the graph, and the capture pin is joined back to its old branch
    // with the old type.
    if (FAILED(hr)) {
        TLOG_ERROR("dshow", "could not put a tee on the capture pin: 0x%08x", static_cast<unsigned>(hr));
        graph_->RemoveFilter(tee->get());
        if (downstream) graph_->ConnectDirect(capture, downstream.get(), &type);
    }
    FreeMediaType(type);
    return hr;
}

HRESULT CaptureGraphBuilder::StreamPin(const GUID* category, const GUID* type, IBaseFilter* source, ComPtr<IPin>* pin) {
    // Only PIN_CATEGORY_PREVIEW and PIN_CATEGORY_CAPTURE get tee handling; any other category is a
    // plain pin search.
    const bool preview = category && *category == PIN_CATEGORY_PREVIEW;
    const bool capture = category && *category == PIN_CATEGORY_CAPTURE;
    *pin = FirstPin(source, PINDIR_OUTPUT, category, type);
    // With no preview pin, preview comes from a tee at the capture pin's branch point, and an
    // existing tee there is reused.
    if (!*pin && preview) {
        ComPtr<IPin> capturePin = FirstPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type);
        if (!capturePin) return VFW_E_NOT_FOUND;
        ComPtr<IPin> branch = BranchPoint(capturePin.get());
        ComPtr<IBaseFilter> tee = OwnerOf(PeerOf(branch.get()).get());
        if (!IsTee(tee.get())) {
            HRESULT hr = InsertTee(branch.get(), &tee);
            if (FAILED(hr)) return hr;
        }
        *pin = FirstPin(tee.get(), PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr);
    } else if (*pin && capture) {
        // The capture stream continues from a tee that preview put there first.
        ComPtr<IBaseFilter> tee = OwnerOf(PeerOf(pin->get()).get());
        // Only the capture pin's direct peer is checked for a tee.
        if (IsTee(tee.get())) *pin = FirstPin(tee.get(), PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr);
    }
    if (!*pin) return VFW_E_NOT_FOUND;
    // Asking twice for the same stream ends here, since the pin the first call chose is now
    // connected.
    if (PeerOf(pin->get())) return VFW_E_ALREADY_CONNECTED;
    return S_OK;
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                          IBaseFilter* intermediate, IBaseFilter* sink) {
    if (!source) return E_POINTER;
    HRESULT hr = EnsureGraph();
    if (FAILED(hr)) return hr;

    ComPtr<IPin> out;
    // A pin source is used as given and must be unconnected; a filter source has its pin chosen by
    // StreamPin, which may insert a tee.
    if (auto pin = ComPtr<IUnknown>(source).as<IPin>()) {
        out = pin;
        if (PeerOf(out.get())) return VFW_E_ALREADY_CONNECTED;
    } else if (auto filter = ComPtr<IUnknown>(source).as<IBaseFilter>()) {
        if (FAILED(hr = StreamPin(category, type, filter.get(), &out))) return hr;
    } else {
        return E_NOINTERFACE;
    }

    // Each hop leaves what it connected in place only when the whole route stands.
    std::vector<ComPtr<IPin>> connected;
    auto undo = [&](HRESULT why) {
        for (auto it = connected.rbegin(); it != connected.rend(); ++it) {
            if (ComPtr<IPin> peer = PeerOf(it->get())) graph_->Disconnect(peer.get());
            graph_->Disconnect(it->get());
        }
        return why;
    };
    // Each hop adds the filter to the graph when needed, connects out to the filter's first free
    // input, and records out so undo can reverse it.
    auto hop = [&](IBaseFilter* next, LPCWSTR name, ComPtr<IPin>* nextOut) -> HRESULT {
        HRESULT r = EnsureInGraph(next, name);
        if (FAILED(r)) return r;
        ComPtr<IPin> in = FirstPin(next, PINDIR_INPUT, nullptr, nullptr, true);
        if (!in) return VFW_E_NOT_FOUND;
        // Only S_OK counts as connected; any other success code is turned into E_FAIL.
        if ((r = graph_->Connect(out.get(), in.get())) != S_OK) return FAILED(r) ? r : E_FAIL;
        connected.push_back(out);
        if (nextOut) *nextOut = FirstPin(next, PINDIR_OUTPUT, nullptr, nullptr, true);
        return S_OK;
    };

    if (intermediate) {
        ComPtr<IPin> next;
        if (FAILED(hr = hop(intermediate, u"Intermediate", &next))) return undo(hr);
        // An intermediate filter with no free output cannot carry the stream on.
        if (!next) return undo(VFW_E_NOT_FOUND);
        out = next;
    }
    if (sink) {
        if (FAILED(hr = hop(sink, u"Sink", nullptr))) return undo(hr);
    } else if ((hr = graph_->Render(out.get())) != S_OK) {
        return undo(FAILED(hr) ? hr : E_FAIL);
    }
    return S_OK;
}

HRESULT CaptureGraphBuilder::ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                                           REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                                           WORD stopCookie) {
    std::vector<ComPtr<IPin>> pins;
    if (filter) {
        for (ComPtr<IPin>& pin : PinsOf(filter, PINDIR_OUTPUT))
            if (PinMatches(pin.get(), category, type)) pins.push_back(pin);
    } else {
        if (!graph_) return E_UNEXPECTED;
        ComPtr<IEnumFilters> filters;
        if (graph_->EnumFilters(filters.put()) != S_OK) return E_FAIL;
        ComPtr<IBaseFilter> f;
        while (filters->Next(1, f.put(), nullptr) == S_OK) {
            for (ComPtr<IPin>& pin : PinsOf(f.get(), PINDIR_OUTPUT)) {
                if (!PinMatches(pin.get(), category, type)) continue;
                ComPtr<IBaseFilter> next = OwnerOf(PeerOf(pin.get()).get());
                // A pin is skipped when its downstream filter has an output of the same category,
                // so only the last pin of that category on a branch is controlled. A camera's
                // capture pin that feeds a smart tee therefore yields the tee's capture output.
                if (next && FirstPin(next.get(), PINDIR_OUTPUT, category, nullptr)) continue;
                pins.push_back(pin);
            }
        }
    }
    int controlled = 0;
    for (ComPtr<IPin>& pin : pins) {
        auto control = pin.as<IAMStreamControl>();
        if (!control) continue;
        // The results of StartAt and StopAt are not checked; a pin counts once it exposes
        // IAMStreamControl.
        control->StartAt(start, startCookie);
        control->StopAt(stop, FALSE, stopCookie);
        ++controlled;
    }
    return controlled ? S_OK : E_FAIL;
}

HRESULT CaptureGraphBuilder::FindPin(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type,
                                     BOOL unconnected, int index, IPin** pin) {
    if (!source || !pin) return E_POINTER;
    *pin = nullptr;
    auto filter = ComPtr<IUnknown>(source).as<IBaseFilter>();
    if (!filter) return E_NOINTERFACE;
    for (ComPtr<IPin>& p : PinsOf(filter.get(), dir)) {
        if (!PinMatches(p.get(), category, type) || (unconnected && PeerOf(p.get()))) continue;
        // index counts only matching pins, from 0. Index 1 gives the second match, and the call
        // returns E_FAIL when fewer pins match.
        if (index-- == 0) {
            *pin = p.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

}  // namespace tarnelo
