// A filter with one input and one output that turns each input sample into one output sample.
// The output offers types only once the input is connected, derived from the input's type.
//
// Threads: the type callbacks run on the graph thread; Transform/TransformInPlace on the upstream
// filter's streaming thread with the stream lock held.
// Ownership: the input sample is borrowed for the call; the output sample comes from the output pin's
// allocator and is released by the base after delivery.
#ifndef TARNELO_DSHOW_BASE_TRANSFORM_FILTER_H
#define TARNELO_DSHOW_BASE_TRANSFORM_FILTER_H

#include "dshow/base/base_filter.h"
#include "dshow/base/base_input_pin.h"
#include "dshow/base/base_output_pin.h"

namespace tarnelo {

class TransformFilter : public BaseFilter {
public:
    BaseInputPin* input() const { return input_; }
    BaseOutputPin* output() const { return output_; }

    // S_OK when the input can take the type.
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& type) = 0;
    // The output types offered for the input's type, best first; false past the last.
    virtual bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) = 0;
    // S_OK when the input type can become the output type; by default, when it is one of GetOutputType's.
    virtual HRESULT CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output);
    // Fills out from in; times and flags are already copied. S_OK delivers out, S_FALSE drops it.
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
    // In-place filters return true from InPlace and change (or only look at) the sample, which then goes
    // downstream as it is. S_FALSE drops it (a dropped transformed frame goes downstream as FrameLost).
    virtual bool InPlace() const { return false; }
    // True when Transform leaves the output to be filled when it is first read (few frames ever are).
    virtual bool FillsOutputWhenRead() const { return false; }
    virtual HRESULT TransformInPlace(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    // Upstream lost a frame (BaseInputPin::FrameLost); by default the news goes on downstream.
    virtual void FrameLost();

protected:
    // outputCategory: the category the output pin reports (GUID_NULL for none).
    explicit TransformFilter(REFCLSID clsid, REFGUID outputCategory = GUID_NULL);

private:
    BaseInputPin* input_;
    BaseOutputPin* output_;
};

}  // namespace tarnelo

#endif
