/*
 * ProduceNext runs on the base class's streaming thread. It paces itself by period, numbers each
 * frame under the mutex, and fills one buffer per connected pin with that number. The pins answer
 * type and format queries from the owner's options. The stream-config fault decides whether
 * IAMStreamConfig is found at all and whether GetFormat works.
 */
#include "testing/frame_source.h"

#include <cstring>

namespace tarnelo::testing {

TARNELO_GUID(CLSID_FrameSource, 0x7E57F5A3, 0x2C4B, 0x4D8E, 0x9F, 0x10, 0x3A, 0x6B, 0x0C, 0xD2, 0x41, 0x77);

FrameSourceOptions FrameSourceOptions::Camera(LONG width, LONG height, StreamConfigFault streamConfig) {
    FrameSourceOptions options;
    // A single RGB24 type with a frame duration of 333333 units of 100 ns, that is 30 fps,
    // produced every 10 ms and untimed.
    options.types = {MediaType::Video(MEDIASUBTYPE_RGB24, width, height, 333333)};
    options.streamConfig = streamConfig;
    options.period = std::chrono::milliseconds(10);
    options.timed = false;
    return options;
}

FrameSource::FrameSource(FrameSourceOptions options) : SourceFilter(CLSID_FrameSource), options_(std::move(options)) {
    capture_ = AddPin<Pin>(*this, u"Capture", PIN_CATEGORY_CAPTURE);
    if (options_.previewPin) preview_ = AddPin<Pin>(*this, u"Preview", PIN_CATEGORY_PREVIEW);
}

int FrameSource::produced() const {
    std::lock_guard lock(mutex_);
    return produced_;
}

// Checked each time the filter goes active, so SetCannotStart applies from the next start.
HRESULT FrameSource::OnActive() { return cannotStart_ ? VFW_E_RUNTIME_ERROR : S_OK; }

HRESULT FrameSource::ProduceNext() {
    // When the timed wait returns false, S_OK is returned without making or counting a frame.
    if (options_.period.count() > 0 &&
        !WaitUntil(std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(options_.period)))
        return S_OK;
    int n;
    {
        std::lock_guard lock(mutex_);
        // With frames = 3, the fourth call returns S_FALSE and produced_ stays at 3.
        if (options_.frames >= 0 && produced_ >= options_.frames) return S_FALSE;
        // The number is taken and the count raised together under the lock; the buffers are filled
        // outside it.
        n = produced_++;
    }
    for (Pin* pin : {capture_, preview_}) {
        if (!pin || !pin->IsConnected()) continue;
        ComPtr<IMediaSample> sample;
        HRESULT hr = pin->GetDeliveryBuffer(sample.put());
        // A buffer failure while a stop is requested is not reported; otherwise production ends
        // with that code.
        if (FAILED(hr)) return StopRequested() ? S_OK : hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Every byte is the frame number mod 256, so frame 257 fills with 1. Capture and preview
        // get the same number.
        std::memset(data, n & 0xff, static_cast<size_t>(sample->GetSize()));
        sample->SetActualDataLength(sample->GetSize());
        if (options_.timed) {
            // Stop is start + 1, so the sample carries a time but no real duration.
            REFERENCE_TIME start = StreamTime(), stop = start + 1;
            sample->SetTime(&start, &stop);
        }
        pin->Deliver(sample.get());
    }
    return S_OK;
}

FrameSource::Pin::Pin(BaseFilter& filter, FrameSource& owner, std::u16string name, REFGUID category)
    : BaseOutputPin(filter, std::move(name), category), owner_(owner) {}

HRESULT FrameSource::Pin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    if (owner_.options_.streamConfig == StreamConfigFault::NoFormat || owner_.options_.types.empty()) return E_FAIL;
    *type = CreateMediaType(IsConnected() ? mediaType().get() : owner_.options_.types.front().get());
    return S_OK;
}

HRESULT FrameSource::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    for (const MediaType& t : owner_.options_.types)
        if (MediaTypeMatches(t.get(), type)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

bool FrameSource::Pin::GetMediaType(int index, MediaType* type) {
    // An index past the list ends the enumeration.
    if (index < 0 || static_cast<size_t>(index) >= owner_.options_.types.size()) return false;
    *type = owner_.options_.types[index];
    return true;
}

void* FrameSource::Pin::LookupInterface(REFIID riid) {
    // With NotOffered the pin answers as if it had no IAMStreamConfig. Otherwise the interface is
    // found, and GetFormat applies the NoFormat fault.
    if (riid == IID_IAMStreamConfig)
        return owner_.options_.streamConfig == StreamConfigFault::NotOffered ? nullptr
                                                                             : static_cast<IAMStreamConfig*>(this);
    return BaseOutputPin::LookupInterface(riid);
}

}  // namespace tarnelo::testing
