// An input pin: accepts a connection whose type CheckMediaType approves, takes samples through IMemInputPin
// and hands each to OnReceive while holding the filter's stream lock.
#ifndef TARNELO_DSHOW_BASE_BASE_INPUT_PIN_H
#define TARNELO_DSHOW_BASE_BASE_INPUT_PIN_H

#include "dshow/base/base_pin.h"
#include "dshow/base/frame_loss_listener.h"

namespace tarnelo {

class BaseInputPin : public BasePin, public IMemInputPin, public FrameLossListener {
public:
    BaseInputPin(BaseFilter& filter, WString name);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BasePin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BasePin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BasePin::Release(); }

    STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(EndOfStream)() override;

    STDMETHOD(GetAllocator)(IMemAllocator** allocator) override;
    STDMETHOD(NotifyAllocator)(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* props) override;
    // Streaming thread. VFW_E_WRONG_STATE while the filter is stopped; a sample held back by stream control
    // is dropped with S_OK.
    STDMETHOD(Receive)(IMediaSample* sample) override;
    STDMETHOD(ReceiveMultiple)(IMediaSample** samples, long count, long* processed) override;
    // S_OK (Receive may wait) unless a filter that never waits says otherwise (S_FALSE).
    STDMETHOD(ReceiveCanBlock)() override;
    // Streaming thread: upstream lost a frame (the camera's or a decoder's broken frame), so the last sample
    // this pin received is no longer the newest. Ignored while the filter is stopped.
    void FrameLost() override;

protected:
    void* LookupInterface(REFIID riid) override;
    // Streaming thread, stream lock held. The sample is borrowed for the call: AddRef it to keep it.
    virtual HRESULT OnReceive(IMediaSample* sample) = 0;
    // Streaming thread: the upstream filter sent its last sample.
    virtual HRESULT OnEndOfStream() { return S_OK; }
    // Streaming thread, stream lock held: see FrameLost.
    virtual void OnFrameLost() {}
};

}  // namespace tarnelo

#endif
