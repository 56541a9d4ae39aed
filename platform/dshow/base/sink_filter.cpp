/*
 * Gives SinkFilter its single input. SinkInputPin forwards each type check, sample, end of stream
 * and connection event to the owning SinkFilter's virtual methods, and reports RenderCanBlock
 * through ReceiveCanBlock.
 */
#include "dshow/base/sink_filter.h"

namespace tarnelo {

namespace {

class SinkInputPin final : public BaseInputPin {
public:
    SinkInputPin(BaseFilter& filter, SinkFilter& owner, WString name)
        : BaseInputPin(filter, std::move(name)), owner_(owner) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override { return owner_.CheckInputType(type); }
    bool GetMediaType(int index, MediaType* type) override { return owner_.GetInputType(index, type); }
    STDMETHOD(ReceiveCanBlock)() override { return owner_.RenderCanBlock() ? S_OK : S_FALSE; }

protected:
    HRESULT OnReceive(IMediaSample* sample) override { return owner_.Render(sample); }
    HRESULT OnEndOfStream() override { return owner_.EndOfStream(); }
    HRESULT OnConnected() override { return owner_.OnInputConnected(); }
    void OnDisconnected() override { owner_.OnInputDisconnected(); }

private:
    SinkFilter& owner_;
};

}  // namespace

SinkFilter::SinkFilter(REFCLSID clsid, WString inputName) : BaseFilter(clsid) {
    // The filter is both the pin's BaseFilter and its owner. input_ keeps the pointer AddPin
    // returns, for input().
    input_ = AddPin<SinkInputPin>(*this, std::move(inputName));
}

}  // namespace tarnelo
