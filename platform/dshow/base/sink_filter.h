// A filter with one input and no output: a renderer or a writer.
//
// Threads: CheckInputType and the connection hooks run on the graph thread; Render and EndOfStream on the
// upstream filter's streaming thread with the stream lock held.
// Ownership: the sample is borrowed for the Render call; AddRef it to keep it longer.
#ifndef TARNELO_DSHOW_BASE_SINK_FILTER_H
#define TARNELO_DSHOW_BASE_SINK_FILTER_H

#include "dshow/base/base_filter.h"
#include "dshow/base/base_input_pin.h"

namespace tarnelo {

class SinkFilter : public BaseFilter {
public:
    BaseInputPin* input() const { return input_; }

    // S_OK when the input can take the type.
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& type) = 0;
    // The input's preferred types, best first; none by default.
    virtual bool GetInputType(int index, MediaType* type) { return false; }
    virtual HRESULT Render(IMediaSample* sample) = 0;
    virtual HRESULT EndOfStream() { return S_OK; }
    // False for a sink whose Render never waits (on a clock, a lock held long, another thread): its input then
    // says so through ReceiveCanBlock.
    virtual bool RenderCanBlock() const { return true; }
    // The input was connected (its type is input()->mediaType()) or disconnected.
    virtual HRESULT OnInputConnected() { return S_OK; }
    virtual void OnInputDisconnected() {}

protected:
    explicit SinkFilter(REFCLSID clsid, WString inputName = TEXT("Input"));

private:
    BaseInputPin* input_;
};

}  // namespace tarnelo

#endif
