// A camera behind a V4L2 device node, as a capture source filter. It holds the node open for its whole life
// (formats and controls are queried and set on it while stopped, too). Leaving Stopped it puts the pin's
// format on the device and maps the driver's buffers; Run turns the stream on, and the streaming thread
// waits in poll, dequeues each filled buffer, copies it into a sample timed by the buffer's timestamp, and
// queues the buffer again. Stop turns the stream off, unmaps and frees the buffers. A device that goes
// away (ENODEV) ends the stream: downstream gets end-of-stream and the failure is logged once.
//
// The filter offers IAMVideoProcAmp and IAMCameraControl over the driver's controls, every control under
// the driver's own names (IDeviceControls), and the pages that show them; its pin (V4l2CameraPin) offers
// IAMStreamConfig.
#ifndef TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_H
#define TARNELO_PLATFORM_DEVICES_V4L2_CAMERA_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <dshow.h>

#include "devices/device_controls.h"
#include "devices/v4l2/v4l2_device.h"
#include "devices/v4l2/v4l2_stream.h"
#include "devices/v4l2/v4l2_wakeup.h"
#include "dshow/base/source_filter.h"

TARNELO_GUID(CLSID_TarneloV4l2Camera, 0x5C1E6A47, 0x3B0D, 0x4E52, 0x9A, 0x61, 0x27, 0xD4, 0x8E, 0x0B, 0xC3, 0x95);

namespace tarnelo {

class V4l2CameraPin;

// Any thread. Opens the node and makes its filter, returning interface riid in *ppv (one reference).
// Fails (logged) when the node cannot be opened, is no streaming capture device, or offers neither YUYV
// nor MJPEG.
HRESULT CreateV4l2Camera(std::shared_ptr<V4l2DeviceOps> ops, const std::string& path, REFIID riid, void** ppv);

// A DirectShow property over a V4L2 control, with the control that switches its automatic mode.
struct V4l2PropertyControl {
    LONG property;
    uint32_t id;
    uint32_t autoId;  // 0: no automatic mode
};

class V4l2Camera final : public SourceFilter,
                         public IAMVideoProcAmp,
                         public ISpecifyPropertyPages,
                         public IDeviceControls,
                         public IAMDroppedFrames {
public:
    // Buffers asked of the driver.
    static constexpr uint32_t kBufferCount = 4;

    V4l2Camera(std::shared_ptr<V4l2Device> device, std::string card, std::vector<V4l2Mode> modes);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return SourceFilter::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return SourceFilter::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return SourceFilter::Release(); }

    // The card name.
    STDMETHOD(QueryVendorInfo)(LPWSTR* info) override;

    // Any thread: brightness, contrast, hue, saturation, sharpness, gamma, white balance, backlight
    // compensation, gain and power line frequency, as far as the driver has them; Auto where the driver has
    // the matching automatic control. Get reports Auto also while the driver calls the control inactive.
    STDMETHOD(GetRange)(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) override;
    STDMETHOD(Set)(LONG property, LONG value, LONG flags) override;
    STDMETHOD(Get)(LONG property, LONG* value, LONG* flags) override;

    // Any thread: the pages that have something to show on this camera.
    STDMETHOD(GetPages)(CAUUID* pages) override;

    // Any thread.
    HRESULT STDMETHODCALLTYPE ListControls(std::vector<DeviceControl>* controls) override;
    HRESULT STDMETHODCALLTYPE GetControl(uint32_t id, int32_t* value, uint32_t* flags) override;
    HRESULT STDMETHODCALLTYPE SetControl(uint32_t id, int32_t value) override;

    // Any thread: frames lost since the stream began (the driver's, counted by the gaps in its sequence
    // numbers, and those dropped here as broken) and frames delivered. No list of which, no sizes.
    STDMETHOD(GetNumDropped)(long* dropped) override;
    STDMETHOD(GetNumNotDropped)(long* notDropped) override;
    STDMETHOD(GetDroppedInfo)(long size, long* frames, long* copied) override;
    STDMETHOD(GetAverageFrameSize)(long* averageSize) override;

    V4l2CameraPin* pin() const { return pin_; }
    const std::string& devicePath() const { return device_->path(); }
    // Any thread. Samples handed downstream since the filter was made.
    uint64_t framesDelivered() const { return delivered_.load(std::memory_order_relaxed); }

protected:
    ~V4l2Camera() override;
    void* LookupInterface(REFIID riid) override;
    HRESULT OnActive() override;
    HRESULT OnRun() override;
    void OnStopStreaming() override;
    void OnInactive() override;
    HRESULT OnThreadStart() override;
    HRESULT ProduceNext() override;
    void WakeProducer() override;

private:
    // IAMCameraControl (pan, tilt, zoom, exposure with its automatic modes, iris, focus with auto focus,
    // low-light compensation), apart because its methods share IAMVideoProcAmp's names.
    class CameraControl final : public IAMCameraControl {
    public:
        explicit CameraControl(V4l2Camera& camera) : camera_(camera) {}
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return camera_.QueryInterface(riid, ppv); }
        STDMETHOD_(ULONG, AddRef)() override { return camera_.AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return camera_.Release(); }
        STDMETHOD(GetRange)(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue,
                            LONG* capsFlags) override;
        STDMETHOD(Set)(LONG property, LONG value, LONG flags) override;
        STDMETHOD(Get)(LONG property, LONG* value, LONG* flags) override;

    private:
        V4l2Camera& camera_;
    };

    HRESULT RangeOf(const V4l2PropertyControl* c, LONG* min, LONG* max, LONG* step, LONG* defaultValue,
                    LONG* capsFlags);
    HRESULT SetOf(const V4l2PropertyControl* c, LONG value, bool automatic);
    HRESULT GetOf(const V4l2PropertyControl* c, LONG* value, bool* automatic);
    // The value of the automatic control that turns the automatic mode on (for exposure, the camera's own
    // automatic mode: its default when that is one, else aperture priority, full auto or shutter priority);
    // false when it has none.
    bool AutomaticValue(const v4l2_queryctrl& automatic, int32_t* value);

    // Streaming thread. Ends the stream after the driver failed with errno `error`, telling the graph
    // (EC_STREAM_ERROR_STOPPED, HRESULT_FROM_WIN32 of the error: ERROR_DEVICE_NOT_CONNECTED when unplugged).
    HRESULT StreamFailed(int error);
    // Streaming thread: while *frame is more than a frame period old and a newer one waits, gives *frame back
    // to the driver and takes the newer. An errno when the driver fails: the stream then ends.
    int SkipStaleFrames(V4l2Frame* frame);
    // Streaming thread. Copies one filled buffer into a sample and delivers it; S_OK also for a frame
    // dropped as corrupt or short.
    HRESULT DeliverFrame(const V4l2Frame& frame);
    // Streaming thread. The frame's bytes, packed, into out; 0 when they do not make a whole frame or do
    // not fit.
    size_t CopyFrame(const V4l2Frame& frame, uint8_t* out, size_t capacity) const;

    CameraControl cameraControl_{*this};
    const std::shared_ptr<V4l2Device> device_;
    const std::string card_;
    V4l2CameraPin* pin_;
    V4l2Wakeup wakeup_;
    std::unique_ptr<V4l2Stream> stream_;  // while not stopped
    V4l2Mode streamMode_;                 // the mode and driver layout of the current stream
    V4l2PixFormat streamLayout_;
    std::atomic<uint64_t> delivered_{0};
    // This stream's frames: lost and delivered (written on the streaming thread).
    std::atomic<long> lost_{0}, kept_{0};
    bool sequenced_ = false;  // streaming thread: lastSequence_ holds a frame's
    uint32_t lastSequence_ = 0;

    // Streaming thread: the first buffer's timestamp and the stream time it stands for.
    bool firstOfRun_ = true;
    bool anchored_ = false;
    int64_t anchorNs_ = 0;
    REFERENCE_TIME anchorTime_ = 0;
};

}  // namespace tarnelo

#endif
