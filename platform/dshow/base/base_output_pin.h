// An output pin: negotiates the type (the caller's, else its own preferred types, else the receiver's),
// makes the allocator the samples come from, and delivers samples to the connected input.
// It reports its category (capture, preview, or none) through IKsPropertySet.
#ifndef TARNELO_DSHOW_BASE_BASE_OUTPUT_PIN_H
#define TARNELO_DSHOW_BASE_BASE_OUTPUT_PIN_H

#include "dshow/base/base_pin.h"
#include "dshow/base/mem_allocator.h"

namespace tarnelo {

class BaseOutputPin : public BasePin, public IKsPropertySet {
public:
    // category: PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW, or GUID_NULL for none.
    BaseOutputPin(BaseFilter& filter, WString name, REFGUID category = GUID_NULL);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BasePin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BasePin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BasePin::Release(); }

    STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHOD(EndOfStream)() override;

    STDMETHOD(Set)(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize) override;
    STDMETHOD(Get)(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                   DWORD* returned) override;
    STDMETHOD(QuerySupported)(REFGUID set, DWORD id, DWORD* support) override;

    const GUID& category() const { return category_; }

    // Streaming thread. A sample to fill, from this connection's allocator (one reference to the caller).
    // VFW_E_NOT_CONNECTED when unconnected, VFW_E_NOT_COMMITTED once the filter stopped.
    HRESULT GetDeliveryBuffer(IMediaSample** sample);
    // Streaming thread. Hands the sample to the connected input; the caller keeps its reference. A sample
    // held back by stream control, or with no one connected, is dropped and counts as delivered (S_OK).
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    // Tells the connected pin, when it is one of ours, that a frame was lost here (FrameLossListener).
    void DeliverFrameLost();
    // Whether the connected input's Receive may wait (its ReceiveCanBlock); true when unconnected.
    bool ReceiverCanBlock() const;

    HRESULT Active() override;
    void Inactive() override;

protected:
    void* LookupInterface(REFIID riid) override;
    // The buffers this connection needs; the default sizes them from the connection's type.
    virtual void DecideBufferSize(ALLOCATOR_PROPERTIES* props);
    // How the buffers' pages are had; the default touches them all when made.
    virtual FrameMemory::Pages BufferPages() const { return FrameMemory::Pages::TouchedNow; }
    void OnDisconnected() override;

private:
    HRESULT TryConnect(IPin* receiver, const AM_MEDIA_TYPE& type);

    const GUID category_;
    ComPtr<IMemInputPin> input_;
    ComPtr<MemAllocator> allocator_;
};

}  // namespace tarnelo

#endif
