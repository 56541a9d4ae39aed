/*
 * Push takes a buffer from the pin on the caller's thread and copies the bytes in. It stamps the
 * buffer from start to start + duration and delivers it at once. The pin accepts only its single
 * type and can override the buffer size.
 */
#include "testing/push_source.h"

#include <cstring>

namespace tarnelo::testing {

TARNELO_GUID(CLSID_PushSource, 0x7E57F5A2, 0x2C4B, 0x4D8E, 0x9F, 0x10, 0x3A, 0x6B, 0x0C, 0xD2, 0x41, 0x77);

PushSource::PushSource(MediaType type, size_t bufferSize) : BaseFilter(CLSID_PushSource) {
    pin_ = AddPin<Pin>(std::move(type), bufferSize);
}

HRESULT PushSource::Push(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME duration) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(sample.put());
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // Data larger than the buffer fails with E_OUTOFMEMORY and nothing is delivered.
    if (static_cast<size_t>(sample->GetSize()) < size) return E_OUTOFMEMORY;
    std::memcpy(p, data, size);
    sample->SetActualDataLength(static_cast<long>(size));
    REFERENCE_TIME stop = start + duration;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return pin_->Deliver(sample.get());
}

PushSource::Pin::Pin(BaseFilter& filter, MediaType type, size_t bufferSize)
    : BaseOutputPin(filter, u"Out", PIN_CATEGORY_CAPTURE), type_(std::move(type)), bufferSize_(bufferSize) {}

HRESULT PushSource::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    // Only exact equality with the one type is accepted.
    return MediaType(type) == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool PushSource::Pin::GetMediaType(int index, MediaType* type) {
    // Offers only index 0, the one type.
    if (index != 0) return false;
    *type = type_;
    return true;
}

void PushSource::Pin::DecideBufferSize(ALLOCATOR_PROPERTIES* props) {
    BaseOutputPin::DecideBufferSize(props);
    // Only cbBuffer is replaced. For example, bufferSize 4096 gives 4096-byte buffers whatever the
    // base chose; the other properties stay as the base chose them.
    if (bufferSize_) props->cbBuffer = static_cast<long>(bufferSize_);
}

}  // namespace tarnelo::testing
