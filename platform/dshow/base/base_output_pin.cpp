/*
 * Implements the sending end of a connection. Connect gathers candidate types, and TryConnect has
 * the receiver accept one, takes its IMemInputPin and builds a fresh MemAllocator sized by
 * DecideBufferSize, undoing both ends if any step fails. The allocator is committed when the
 * filter activates the pin and decommitted when the pin goes inactive, so delivery buffers are
 * handed out only between the two. Samples, end of stream and frame loss go straight to the peer.
 */
#include "dshow/base/base_output_pin.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dshow/base/base_filter.h"
#include "dshow/base/frame_loss_listener.h"
#include "log.h"

namespace tarnelo {

BaseOutputPin::BaseOutputPin(BaseFilter& filter, WString name, REFGUID category)
    : BasePin(filter, std::move(name), PINDIR_OUTPUT), category_(category) {}

void* BaseOutputPin::LookupInterface(REFIID riid) {
    if (riid == IID_IKsPropertySet) return static_cast<IKsPropertySet*>(this);
    return BasePin::LookupInterface(riid);
}

HRESULT BaseOutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (!receiver) return E_POINTER;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!PinHasDirection(receiver, PINDIR_INPUT)) return VFW_E_INVALID_DIRECTION;

    // A type with all three GUIDs and a format block is tried alone; a partial one filters the
    // candidates below.
    bool complete = type && type->majortype != GUID_NULL && type->subtype != GUID_NULL &&
                    type->formattype != GUID_NULL && type->pbFormat;
    if (complete) return TryConnect(receiver, *type);

    // Own preferences first, then the receiver's.
    std::vector<MediaType> candidates;
    MediaType t;
    for (int i = 0; GetMediaType(i, &t); ++i) candidates.push_back(t);
    ComPtr<IEnumMediaTypes> theirs;
    if (receiver->EnumMediaTypes(theirs.put()) == S_OK) {
        AM_MEDIA_TYPE* next = nullptr;
        while (theirs->Next(1, &next, nullptr) == S_OK) {
            // Copied before the receiver's allocation is freed.
            candidates.emplace_back(*next);
            DeleteMediaType(next);
        }
    }
    for (const MediaType& candidate : candidates) {
        if (type && !MediaTypeMatches(*type, candidate.get())) continue;
        HRESULT hr = TryConnect(receiver, candidate.get());
        // Not being stopped will not change with another type, so the search ends; other
        // rejections move on to the next candidate.
        if (hr == S_OK || hr == VFW_E_NOT_STOPPED) return hr;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT BaseOutputPin::TryConnect(IPin* receiver, const AM_MEDIA_TYPE& type) {
    if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = receiver->ReceiveConnection(this, &type);
    // S_FALSE counts as a refusal of the type.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    SetConnection(receiver, type);

    // Undoes the receiver's side first, then drops this pin's input, allocator and connection.
    auto undo = [&](HRESULT why) {
        receiver->Disconnect();
        input_ = nullptr;
        allocator_ = nullptr;
        ClearConnection();
        return why;
    };
    // Samples go through IMemInputPin, so a peer without it cannot take this connection.
    input_ = peer().as<IMemInputPin>();
    if (!input_) {
        TLOG_ERROR("dshow", "pin %s: the receiving pin takes no samples (no IMemInputPin)",
                   std::string(name().begin(), name().end()).c_str());
        return undo(E_NOINTERFACE);
    }
    ALLOCATOR_PROPERTIES want{}, got{};
    DecideBufferSize(&want);
    allocator_ = MakeComObject<MemAllocator>();
    allocator_->SetPages(BufferPages());
    if (FAILED(hr = allocator_->SetProperties(&want, &got))) return undo(hr);
    if (FAILED(hr = input_->NotifyAllocator(allocator_.get(), FALSE))) return undo(hr);
    if (FAILED(hr = OnConnected())) return undo(hr);
    return S_OK;
}

void BaseOutputPin::DecideBufferSize(ALLOCATOR_PROPERTIES* props) {
    const AM_MEDIA_TYPE& t = mediaType().get();
    long size = static_cast<long>(t.lSampleSize);
    if (const VIDEOINFOHEADER* vih = mediaType().videoInfo()) {
        long image = static_cast<long>(vih->bmiHeader.biSizeImage);
        long computed = FrameBytes(t.subtype, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
        // The largest of the three wins: with lSampleSize and biSizeImage at 0 and FrameBytes
        // giving 614,400, the buffer is 614,400 bytes.
        size = std::max({size, image, static_cast<long>(computed)});
    }
    props->cBuffers = 2;
    // When no size is known (all zero or negative), 1 MiB is used.
    props->cbBuffer = size > 0 ? size : 1 << 20;
    props->cbAlign = 1;
    props->cbPrefix = 0;
}

void BaseOutputPin::OnDisconnected() {
    input_ = nullptr;
    allocator_ = nullptr;
}

HRESULT BaseOutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }
HRESULT BaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

// Commit lets GetBuffer hand out samples; Decommit in Inactive makes it refuse them once the
// filter stops.
HRESULT BaseOutputPin::Active() { return allocator_ ? allocator_->Commit() : S_OK; }

void BaseOutputPin::Inactive() {
    if (allocator_) allocator_->Decommit();
}

HRESULT BaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!allocator_) return VFW_E_NOT_CONNECTED;
    return allocator_->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT BaseOutputPin::Deliver(IMediaSample* sample) {
    // An unconnected pin drops samples and reports success, so sources need not check the
    // connection.
    if (!input_) return S_OK;
    if (!StreamControlPasses(sample)) return S_OK;
    return input_->Receive(sample);
}

bool BaseOutputPin::ReceiverCanBlock() const { return !input_ || input_->ReceiveCanBlock() != S_FALSE; }

HRESULT BaseOutputPin::DeliverEndOfStream() {
    ComPtr<IPin> to = peer();
    return to ? to->EndOfStream() : S_OK;
}

void BaseOutputPin::DeliverFrameLost() {
    ComPtr<IPin> to = peer();
    // Only pins that implement FrameLossListener hear of the loss; any other peer is left alone.
    if (auto* ours = dynamic_cast<FrameLossListener*>(to.get())) ours->FrameLost();
}

HRESULT BaseOutputPin::Set(REFGUID set, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
    return set == AMPROPSETID_Pin ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
}

HRESULT BaseOutputPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataSize, DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY || category_ == GUID_NULL) return E_PROP_ID_UNSUPPORTED;
    if (!data) return E_POINTER;
    // A buffer smaller than a GUID is refused before copying.
    if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &category_, sizeof(GUID));
    if (returned) *returned = sizeof(GUID);
    return S_OK;
}

HRESULT BaseOutputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY || category_ == GUID_NULL) return E_PROP_ID_UNSUPPORTED;
    // Only reading the category is supported, matching Set, which refuses every property.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

}  // namespace tarnelo
