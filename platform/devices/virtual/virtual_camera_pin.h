// The virtual camera's output pin "Capture": its formats (IAMStreamConfig) and what it connects with.
#ifndef TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_PIN_H
#define TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_PIN_H

#include <mutex>
#include <optional>

#include <ocidl.h>

#include "devices/virtual/virtual_camera_formats.h"
#include "dshow/base/base_output_pin.h"
#include "media/frame_format.h"

namespace tarnelo {

class VirtualCameraPin final : public BaseOutputPin, public IAMStreamConfig, public ISpecifyPropertyPages {
public:
    // The frame durations it accepts: 60 frames a second down to one every ten seconds.
    static constexpr REFERENCE_TIME kMinFrameDuration = virtual_camera::kMinFrameDuration;
    static constexpr REFERENCE_TIME kMaxFrameDuration = virtual_camera::kMaxFrameDuration;
    static constexpr REFERENCE_TIME kDefaultFrameDuration = virtual_camera::kDefaultFrameDuration;

    // Starts with `format` when given (one it offers), offering that format alone as after SetFormat;
    // else with its first capability, offering them all.
    VirtualCameraPin(BaseFilter& filter, const std::optional<FrameFormat>& format);

    // Whether one of its capabilities has this pixel format and size.
    static bool Offers(const FrameFormat& format);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BaseOutputPin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BaseOutputPin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BaseOutputPin::Release(); }

    // Any thread. A frame duration of 0 keeps the current one. While connected, a new duration takes effect
    // at once (even running); a new size or pixel format needs the filter stopped and the downstream pin's
    // consent, and reconnects.
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) override;
    STDMETHOD(GetNumberOfCapabilities)(int* count, int* size) override;
    STDMETHOD(GetStreamCaps)(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
    // Any thread: the "Stream Format" page, offered where IAMStreamConfig is.
    STDMETHOD(GetPages)(CAUUID* pages) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool GetMediaType(int index, MediaType* type) override;

    // Any thread: what the camera streams now.
    void Current(FrameFormat* frame, REFERENCE_TIME* frameDuration) const;

protected:
    void* LookupInterface(REFIID riid) override;
    HRESULT OnConnected() override;
    void DecideBufferSize(ALLOCATOR_PROPERTIES* props) override;

private:
    // The capability with this index at the current duration; false past the last.
    bool Capability(int index, MediaType* type) const;
    HRESULT Validate(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* duration) const;

    // Guards what follows: the format is set on the program's thread, read on the streaming thread.
    mutable std::mutex mutex_;
    FrameFormat frame_;
    REFERENCE_TIME duration_;
    bool formatSet_ = false;  // after SetFormat the pin offers that format alone
};

}  // namespace tarnelo

#endif
