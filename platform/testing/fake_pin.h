// A pin with a chosen direction and media types, and faults on request: its types or its info cannot be
// had. Connects to another fake pin so that graph walks have something to walk.
#ifndef TARNELO_TESTING_FAKE_PIN_H
#define TARNELO_TESTING_FAKE_PIN_H

#include <string>
#include <vector>

#include "com/com_object.h"

namespace tarnelo::testing {

struct FakePinSetup {
    PIN_DIRECTION direction = PINDIR_INPUT;
    // One preferred media type per entry, by major type (video with a VIDEOINFOHEADER, audio with a
    // WAVEFORMATEX-sized block, others without a format block).
    std::vector<GUID> majorTypes;
    bool typesFail = false;  // EnumMediaTypes fails
    bool infoFails = false;  // QueryPinInfo fails
    std::u16string name = u"Pin";
};

class FakePin : public ComObject<IPin> {
public:
    // owner is borrowed: the filter owns its pins and detaches them when it goes.
    FakePin(IBaseFilter* owner, FakePinSetup setup) : owner_(owner), setup_(std::move(setup)) {}

    STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(Disconnect)() override;
    STDMETHOD(ConnectedTo)(IPin** pin) override;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(QueryPinInfo)(PIN_INFO* info) override;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* dir) override;
    STDMETHOD(QueryId)(LPWSTR* id) override;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* type) override;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) override;
    STDMETHOD(QueryInternalConnections)(IPin** pins, ULONG* count) override { return E_NOTIMPL; }
    STDMETHOD(EndOfStream)() override { return S_OK; }
    STDMETHOD(BeginFlush)() override { return S_OK; }
    STDMETHOD(EndFlush)() override { return S_OK; }
    STDMETHOD(NewSegment)(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override { return S_OK; }

    void DetachOwner() { owner_ = nullptr; }
    const FakePinSetup& setup() const { return setup_; }
    IPin* peer() const { return peer_.get(); }

private:
    IBaseFilter* owner_;
    FakePinSetup setup_;
    ComPtr<IPin> peer_;
};

// Connects an output pin to an input pin (both ends hold the other until disconnected).
HRESULT ConnectFakePins(IPin* out, IPin* in);

}  // namespace tarnelo::testing

#endif
