/*
 * Implements the receiving end of a connection. ReceiveConnection checks state, direction and type
 * before recording the peer. Every streaming entry point takes the filter's stream lock and
 * rejects work once the filter is Stopped, which is what lets Stop wait out a sample in flight.
 */
#include "dshow/base/base_input_pin.h"

#include "dshow/base/base_filter.h"

namespace tarnelo {

BaseInputPin::BaseInputPin(BaseFilter& filter, WString name) : BasePin(filter, std::move(name), PINDIR_INPUT) {}

void* BaseInputPin::LookupInterface(REFIID riid) {
    if (riid == IID_IMemInputPin) return static_cast<IMemInputPin*>(this);
    return BasePin::LookupInterface(riid);
}

// Connections start at the output pin, which calls ReceiveConnection here.
HRESULT BaseInputPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

HRESULT BaseInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinHasDirection(connector, PINDIR_OUTPUT)) return VFW_E_INVALID_DIRECTION;
    if (CheckMediaType(*type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    SetConnection(connector, *type);
    HRESULT hr = OnConnected();
    // A failing OnConnected leaves the pin unconnected.
    if (FAILED(hr)) {
        ClearConnection();
        return hr;
    }
    return S_OK;
}

HRESULT BaseInputPin::EndOfStream() {
    std::lock_guard lock(filter().streamLock());
    if (filter().state() == State_Stopped) return VFW_E_WRONG_STATE;
    return OnEndOfStream();
}

void BaseInputPin::FrameLost() {
    std::lock_guard lock(filter().streamLock());
    if (filter().state() != State_Stopped) OnFrameLost();
}

HRESULT BaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    // No allocator is offered, so the output pin must supply its own.
    return VFW_E_NO_ALLOCATOR;
}

HRESULT BaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) { return allocator ? S_OK : E_POINTER; }

HRESULT BaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT BaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    std::lock_guard lock(filter().streamLock());
    if (filter().state() == State_Stopped) return VFW_E_WRONG_STATE;
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (!StreamControlPasses(sample)) return S_OK;
    return OnReceive(sample);
}

HRESULT BaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count && (hr = Receive(samples[*processed])) == S_OK) ++*processed;
    return hr;
}

HRESULT BaseInputPin::ReceiveCanBlock() { return S_OK; }

}  // namespace tarnelo
