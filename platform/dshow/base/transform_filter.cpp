/*
 * Implements the one-input, one-output transform base: the constructor adds an input and an output
 * pin that forward to the filter's virtual methods. The output negotiates types only once the
 * input is connected, and every type it offers or accepts is derived from the input's current
 * type. A received sample either goes through TransformInPlace and is delivered as it is, or its
 * times and flags are copied onto a fresh output buffer that Transform then fills. End of stream
 * and lost frames are passed downstream.
 */
#include "dshow/base/transform_filter.h"

#include "dshow/base/media_sample.h"

namespace tarnelo {

namespace {

class TransformInputPin final : public BaseInputPin {
public:
    TransformInputPin(BaseFilter& filter, TransformFilter& owner)
        : BaseInputPin(filter, TEXT("Input")), owner_(owner) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override { return owner_.CheckInputType(type); }

protected:
    HRESULT OnReceive(IMediaSample* in) override;
    HRESULT OnEndOfStream() override { return owner_.EndOfStream(); }
    void OnFrameLost() override { owner_.FrameLost(); }

private:
    TransformFilter& owner_;
};

class TransformOutputPin final : public BaseOutputPin {
public:
    TransformOutputPin(BaseFilter& filter, TransformFilter& owner, REFGUID category)
        : BaseOutputPin(filter, TEXT("Output"), category), owner_(owner) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        // With no input type to derive from, every output type is refused.
        if (!owner_.input()->IsConnected()) return VFW_E_NOT_CONNECTED;
        return owner_.CheckTransform(owner_.input()->mediaType().get(), type);
    }
    bool GetMediaType(int index, MediaType* type) override {
        if (!owner_.input()->IsConnected()) return false;
        return owner_.GetOutputType(owner_.input()->mediaType().get(), index, type);
    }
    FrameMemory::Pages BufferPages() const override {
        // Lets the output allocator leave pages untouched when Transform fills buffers only on
        // their first read.
        return owner_.FillsOutputWhenRead() ? FrameMemory::Pages::OnFirstUse : FrameMemory::Pages::TouchedNow;
    }

private:
    TransformFilter& owner_;
};

// A start-only time keeps no stop time, and any other GetTime result leaves out's time unset. The
// origin is carried only when out is this library's MediaSample.
void CopySampleProperties(IMediaSample* from, IMediaSample* to) {
    REFERENCE_TIME start, stop;
    HRESULT hr = from->GetTime(&start, &stop);
    if (hr == S_OK)
        to->SetTime(&start, &stop);
    else if (hr == VFW_S_NO_STOP_TIME)
        to->SetTime(&start, nullptr);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    if (auto* ours = dynamic_cast<MediaSample*>(to)) ours->SetOrigin(MediaSample::OriginOf(from));
}

HRESULT TransformInputPin::OnReceive(IMediaSample* in) {
    BaseOutputPin* out = owner_.output();
    if (owner_.InPlace()) {
        HRESULT hr = owner_.TransformInPlace(in);
        // S_OK delivers the same sample; S_FALSE drops it and still returns S_OK upstream; a
        // failure is passed back.
        return hr == S_OK ? out->Deliver(in) : (FAILED(hr) ? hr : S_OK);
    }
    // With nothing downstream, the sample is accepted and discarded without taking a buffer.
    if (!out->IsConnected()) return S_OK;
    ComPtr<IMediaSample> sample;
    HRESULT hr = out->GetDeliveryBuffer(sample.put());
    if (FAILED(hr)) return hr;
    CopySampleProperties(in, sample.get());
    hr = owner_.Transform(in, sample.get());
    // A frame Transform drops is announced downstream as FrameLost, and upstream still gets S_OK.
    if (hr == S_FALSE) out->DeliverFrameLost();
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    return out->Deliver(sample.get());
}

}  // namespace

TransformFilter::TransformFilter(REFCLSID clsid, REFGUID outputCategory) : BaseFilter(clsid) {
    input_ = AddPin<TransformInputPin>(*this);
    output_ = AddPin<TransformOutputPin>(*this, outputCategory);
}

HRESULT TransformFilter::CheckTransform(const AM_MEDIA_TYPE& input, const AM_MEDIA_TYPE& output) {
    MediaType offered;
    // Walks GetOutputType from index 0 until it returns false; with two offered types, indexes 0
    // and 1 are compared and index 2 ends the loop.
    for (int i = 0; GetOutputType(input, i, &offered); ++i)
        if (MediaTypeMatches(offered.get(), output)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Both defaults fail, so a subclass overrides whichever one its InPlace answer selects.
HRESULT TransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT TransformFilter::TransformInPlace(IMediaSample*) { return E_UNEXPECTED; }
HRESULT TransformFilter::EndOfStream() { return output_->DeliverEndOfStream(); }

void TransformFilter::FrameLost() { output_->DeliverFrameLost(); }

}  // namespace tarnelo
