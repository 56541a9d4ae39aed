// The V4L2 camera's output pin "Capture" (PIN_CATEGORY_CAPTURE): one media type per frame size of each
// streamed pixel format (YUYV as YUY2, MJPG as MJPG, NV12 as I420, H264 as H264), IAMStreamConfig over them and the
// driver's frame durations, and the stream-format property page.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_PIN_H
#define TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_PIN_H

#include <memory>
#include <mutex>
#include <vector>

#include "devices/v4l2/v4l2_device.h"
#include "dshow/base/base_output_pin.h"

namespace tarnelo {

class V4l2CameraPin final : public BaseOutputPin, public IAMStreamConfig, public ISpecifyPropertyPages {
public:
    // A duration for a driver that reports none: 30 frames a second.
    static constexpr REFERENCE_TIME kNominalFrameDuration = 333333;

    // modes: not empty. Starts from the device's current format when it is one of them.
    V4l2CameraPin(BaseFilter& filter, std::shared_ptr<V4l2Device> device, std::vector<V4l2Mode> modes);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BaseOutputPin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BaseOutputPin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BaseOutputPin::Release(); }

    // Any thread. A frame duration of 0 keeps the current one; any other goes to the driver, which settles
    // on the nearest it can do (GetFormat then reports it); a driver without settable rates keeps its own.
    // While streaming only the duration may change, and only if the driver allows it then
    // (VFW_E_NOT_STOPPED otherwise). A new size or pixel format needs the filter stopped and, when
    // connected, the downstream pin's consent; it reconnects.
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) override;
    STDMETHOD(GetNumberOfCapabilities)(int* count, int* size) override;
    STDMETHOD(GetStreamCaps)(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // Any thread.
    STDMETHOD(GetPages)(CAUUID* pages) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool GetMediaType(int index, MediaType* type) override;

    // Graph thread, before streaming: puts the current format and duration on the device; *actual is the
    // driver's layout of it.
    bool ApplyFormat(V4l2PixFormat* actual);
    // Any thread: the mode streamed now and its frame duration.
    V4l2Mode CurrentMode() const;
    REFERENCE_TIME CurrentInterval() const;

protected:
    void* LookupInterface(REFIID riid) override;
    HRESULT OnConnected() override;

private:
    MediaType TypeOf(size_t mode, REFERENCE_TIME interval) const;
    // The mode a type asks for and its duration (0: keep the current one).
    HRESULT Validate(const AM_MEDIA_TYPE& type, size_t* mode, REFERENCE_TIME* interval) const;
    // S_FMT for the mode; false (the old format restored) when the driver does not take it as it is.
    bool SetDeviceMode(size_t mode, size_t fallback);
    HRESULT SetInterval(REFERENCE_TIME wanted);

    const std::shared_ptr<V4l2Device> device_;
    const std::vector<V4l2Mode> modes_;
    // Guards what follows: the format is set on the program's thread, read on the streaming thread.
    mutable std::mutex mutex_;
    size_t mode_ = 0;
    REFERENCE_TIME interval_ = kNominalFrameDuration;
    bool intervalSettable_ = false;
    bool formatSet_ = false;  // after SetFormat the pin offers that format alone
};

}  // namespace tarnelo

#endif
