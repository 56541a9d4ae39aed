/*
 * Implements a test source filter with one output capture pin that offers and accepts only one
 * RGB24 type of the given size. The constructor creates the pin through AddPin and keeps it for
 * ProduceNext, which waits until 10 ms from now, fills a delivery buffer with the frame counter
 * and delivers it. OnActive fails each start while the cannot-start flag is set.
 */
#include "testing/fake_capture_source.h"

#include <chrono>
#include <cstring>

namespace tarnelo::testing {

TARNELO_GUID(CLSID_FakeCaptureSource, 0x5C0A8E2D, 0x1B7F, 0x4E0C, 0x9A, 0x43, 0x61, 0x2E, 0x7D, 0x05, 0xB1, 0x9F);

class FakeCaptureSource::Pin final : public BaseOutputPin, public IAMStreamConfig {
public:
    Pin(BaseFilter& filter, LONG width, LONG height, StreamConfigFault fault)
        : BaseOutputPin(filter, u"Capture", PIN_CATEGORY_CAPTURE),
          type_(MediaType::Video(MEDIASUBTYPE_RGB24, width, height, 333333)),
          fault_(fault) {}

    // Both bases declare IUnknown. Forwarding to the base pin keeps a single reference count and
    // routes every query through LookupInterface.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BaseOutputPin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BaseOutputPin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BaseOutputPin::Release(); }

    STDMETHOD(SetFormat)(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) override {
        if (fault_ == StreamConfigFault::NoFormat) return E_FAIL;
        *type = CreateMediaType(type_.get());
        return S_OK;
    }
    STDMETHOD(GetNumberOfCapabilities)(int*, int*) override { return E_NOTIMPL; }
    STDMETHOD(GetStreamCaps)(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        return MediaType(type) == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    bool GetMediaType(int index, MediaType* type) override {
        if (index != 0) return false;
        *type = type_;
        return true;
    }

protected:
    void* LookupInterface(REFIID riid) override {
        // With NotOffered the pin refuses IAMStreamConfig, so callers see a capture pin without
        // stream configuration.
        if (riid == IID_IAMStreamConfig)
            return fault_ == StreamConfigFault::NotOffered ? nullptr : static_cast<IAMStreamConfig*>(this);
        return BaseOutputPin::LookupInterface(riid);
    }

private:
    MediaType type_;
    StreamConfigFault fault_;
};

FakeCaptureSource::FakeCaptureSource(LONG width, LONG height, StreamConfigFault fault)
    : SourceFilter(CLSID_FakeCaptureSource), pin_(AddPin<Pin>(width, height, fault)) {}

HRESULT FakeCaptureSource::OnActive() { return cannotStart_ ? VFW_E_RUNTIME_ERROR : S_OK; }

HRESULT FakeCaptureSource::ProduceNext() {
    if (!WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) return S_OK;
    ComPtr<IMediaSample> sample;
    // If getting a buffer fails while a stop is requested, the round ends quietly. At any other
    // time the failure is reported as E_FAIL.
    if (FAILED(pin_->GetDeliveryBuffer(sample.put()))) return StopRequested() ? S_OK : E_FAIL;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // frame_ is a BYTE, so it wraps: the frame after 255 is filled with 0.
    std::memset(data, frame_++, static_cast<size_t>(sample->GetSize()));
    sample->SetActualDataLength(sample->GetSize());
    pin_->Deliver(sample.get());
    return S_OK;
}

}  // namespace tarnelo::testing
