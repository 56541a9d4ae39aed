#include "devices/virtual/virtual_camera_pin.h"

#include <cstring>
#include <algorithm>
#include <iterator>

#include "devices/pages/camera_pages.h"
#include "devices/stream_capability.h"
#include "devices/virtual/virtual_camera_formats.h"
#include "dshow/base/base_filter.h"
#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"
#include "log.h"
#include "media/jpeg_encoder.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "vcam";

using virtual_camera::CapabilityFrame;
using virtual_camera::kCapabilities;

bool SameFrame(const FrameFormat& a, const FrameFormat& b) {
    return a.pixels == b.pixels && a.width == b.width && a.height == b.height;
}

}  // namespace

VirtualCameraPin::VirtualCameraPin(BaseFilter& filter, const std::optional<FrameFormat>& format)
    : BaseOutputPin(filter, TEXT("Capture"), PIN_CATEGORY_CAPTURE),
      frame_(format && Offers(*format) ? *format : CapabilityFrame(0)),
      duration_(kDefaultFrameDuration),
      formatSet_(format && Offers(*format)) {}

bool VirtualCameraPin::Offers(const FrameFormat& format) {
    for (int i = 0; i < kCapabilities; ++i)
        if (SameFrame(CapabilityFrame(i), format)) return true;
    return false;
}

void* VirtualCameraPin::LookupInterface(REFIID riid) {
    if (riid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
    if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    return BaseOutputPin::LookupInterface(riid);
}

void VirtualCameraPin::Current(FrameFormat* frame, REFERENCE_TIME* frameDuration) const {
    std::lock_guard lock(mutex_);
    *frame = frame_;
    *frameDuration = duration_;
}

bool VirtualCameraPin::Capability(int index, MediaType* type) const {
    if (index < 0 || index >= kCapabilities) return false;
    *type = VideoTypeFor(CapabilityFrame(index), duration_);
    return true;
}

HRESULT VirtualCameraPin::Validate(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* duration) const {
    FrameFormat f;
    REFERENCE_TIME d = 0;
    if (!ReadVideoFormat(type, &f, &d)) return VFW_E_INVALIDMEDIATYPE;
    bool rgb = f.pixels == PixelFormat::Rgb24;
    if (rgb && !f.bottomUp) return VFW_E_INVALIDMEDIATYPE;
    bool offered = false;
    for (int i = 0; i < kCapabilities && !offered; ++i) offered = SameFrame(CapabilityFrame(i), f);
    if (!offered) return VFW_E_INVALIDMEDIATYPE;
    if (d == 0) d = duration_;
    if (d < kMinFrameDuration || d > kMaxFrameDuration) return VFW_E_INVALIDMEDIATYPE;
    *frame = f;
    *duration = d;
    return S_OK;
}

HRESULT VirtualCameraPin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    std::lock_guard lock(mutex_);
    FrameFormat f;
    REFERENCE_TIME d;
    HRESULT hr = Validate(type, &f, &d);
    if (hr != S_OK) return hr;
    if (formatSet_ && !SameFrame(f, frame_)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

bool VirtualCameraPin::GetMediaType(int index, MediaType* type) {
    std::lock_guard lock(mutex_);
    if (index == 0) {
        *type = VideoTypeFor(frame_, duration_);
        return true;
    }
    if (formatSet_) return false;
    // The others after the current one, in the capabilities' order.
    int seen = 0;
    for (int i = 0; i < kCapabilities; ++i) {
        if (SameFrame(CapabilityFrame(i), frame_)) continue;
        if (++seen == index) return Capability(i, type);
    }
    return false;
}

HRESULT VirtualCameraPin::OnConnected() {
    std::lock_guard lock(mutex_);
    FrameFormat f;
    REFERENCE_TIME d;
    if (Validate(mediaType().get(), &f, &d) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    frame_ = f;
    duration_ = d;
    return S_OK;
}

void VirtualCameraPin::DecideBufferSize(ALLOCATOR_PROPERTIES* props) {
    FrameFormat f;
    REFERENCE_TIME d;
    Current(&f, &d);
    size_t bytes = f.pixels == PixelFormat::Mjpeg ? JpegEncoder::MaxEncodedSize(f.width, f.height) : FrameSize(f);
    props->cBuffers = 3;
    props->cbBuffer = static_cast<long>(bytes);
    props->cbAlign = 1;
    props->cbPrefix = 0;
}

HRESULT VirtualCameraPin::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    FrameFormat f;
    REFERENCE_TIME d;
    bool reconnect = false;
    {
        std::lock_guard lock(mutex_);
        HRESULT hr = Validate(*type, &f, &d);
        if (hr != S_OK) {
            TLOG_WARNING(kLog, "SetFormat refused a format it does not offer");
            return hr;
        }
        if (SameFrame(f, frame_)) {
            duration_ = d;  // the streaming thread picks it up with the next frame
            formatSet_ = true;
            return S_OK;
        }
        reconnect = IsConnected();
        if (!reconnect) {
            frame_ = f;
            duration_ = d;
            formatSet_ = true;
            return S_OK;
        }
    }
    // A new size or pixel format on a live connection.
    if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
    MediaType wanted = VideoTypeFor(f, d);
    ComPtr<IPin> to = peer();
    if (!to || to->QueryAccept(&wanted.get()) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    IFilterGraph* graph = filter().graph();
    if (!graph) return VFW_E_NOT_IN_GRAPH;
    FrameFormat oldFrame;
    REFERENCE_TIME oldDuration;
    bool oldSet;
    {
        std::lock_guard lock(mutex_);
        oldFrame = frame_, oldDuration = duration_, oldSet = formatSet_;
        frame_ = f, duration_ = d, formatSet_ = true;
    }
    HRESULT hr = graph->Reconnect(this);
    if (FAILED(hr)) {
        std::lock_guard lock(mutex_);
        frame_ = oldFrame, duration_ = oldDuration, formatSet_ = oldSet;
        TLOG_ERROR(kLog, "reconnecting for the new format failed: 0x%08x", static_cast<unsigned>(hr));
    }
    return hr;
}

HRESULT VirtualCameraPin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    MediaType current;
    {
        std::lock_guard lock(mutex_);
        current = VideoTypeFor(frame_, duration_);
    }
    *type = CreateMediaType(current.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT VirtualCameraPin::GetPages(CAUUID* pages) { return ListOnePage(pages, CLSID_TarneloStreamFormatPropertyPage); }

HRESULT VirtualCameraPin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = kCapabilities;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT VirtualCameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    *type = nullptr;
    if (index < 0) return E_INVALIDARG;
    if (index >= kCapabilities) return S_FALSE;
    MediaType t;
    {
        std::lock_guard lock(mutex_);
        Capability(index, &t);
    }
    const FrameFormat f = CapabilityFrame(index);
    const VIDEO_STREAM_CONFIG_CAPS c = DescribeStreamCapability(f.width, f.height, t.videoInfo()->bmiHeader.biSizeImage,
                                                                kMinFrameDuration, kMaxFrameDuration);
    std::memcpy(caps, &c, sizeof c);
    *type = CreateMediaType(t.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tarnelo
