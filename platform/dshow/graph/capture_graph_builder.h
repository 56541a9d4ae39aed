// CLSID_CaptureGraphBuilder2: builds capture graphs on a filter graph. RenderStream routes a source's capture
// or preview stream through an optional intermediate filter to a sink (or the default video renderer),
// letting intelligent connect fill type gaps; a source without a preview pin gets a tee on its capture
// stream, placed after the converters at the head of the capture branch so both branches share them.
//
// Threads: graph thread (the GUI) only.
#ifndef TARNELO_DSHOW_GRAPH_CAPTURE_GRAPH_BUILDER_H
#define TARNELO_DSHOW_GRAPH_CAPTURE_GRAPH_BUILDER_H

#include <dshow.h>

#include "com/com_object.h"

namespace tarnelo {

class CaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    CaptureGraphBuilder() = default;

    // Once per builder: E_UNEXPECTED when a graph is already set.
    STDMETHOD(SetFiltergraph)(IGraphBuilder* graph) override;
    // Makes a graph when none was set.
    STDMETHOD(GetFiltergraph)(IGraphBuilder** graph) override;
    // MEDIASUBTYPE_Avi: an AVI multiplexer feeding a file writer, the multiplexer returned. Any other class
    // (CLSID_FileWriter): that filter, which must take a file name, returned.
    STDMETHOD(SetOutputFileName)(const GUID* type, LPCOLESTR file, IBaseFilter** mux, IFileSinkFilter** sink) override;
    // With a category: only the output pins of that category (and type) are asked. Without: the filter,
    // its pins, then the filters downstream.
    STDMETHOD(FindInterface)(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                             void** ppv) override;
    STDMETHOD(RenderStream)(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                            IBaseFilter* sink) override;
    // A null filter controls the stream where it leaves for its own branch: a pin feeding a tee of the same
    // category is skipped in favour of the tee's pin, so holding the capture stream keeps the preview.
    STDMETHOD(ControlStream)(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                             REFERENCE_TIME* stop, WORD startCookie, WORD stopCookie) override;
    STDMETHOD(FindPin)(IUnknown* source, PIN_DIRECTION dir, const GUID* category, const GUID* type, BOOL unconnected,
                       int index, IPin** pin) override;

private:
    HRESULT EnsureGraph();
    HRESULT EnsureInGraph(IBaseFilter* filter, LPCWSTR name);
    // The output pin a stream of this category leaves the source by, a tee inserted where needed.
    HRESULT StreamPin(const GUID* category, const GUID* type, IBaseFilter* source, ComPtr<IPin>* pin);
    HRESULT InsertTee(IPin* capture, ComPtr<IBaseFilter>* tee);

    ComPtr<IGraphBuilder> graph_;
};

}  // namespace tarnelo

#endif
