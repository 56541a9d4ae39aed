#include "devices/v4l2/v4l2_camera_pin.h"

#include <cerrno>
#include <cstring>

#include "devices/stream_capability.h"
#include "dshow/base/base_filter.h"
#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "v4l2";

PixelFormat PixelsOf(uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_MJPEG: return PixelFormat::Mjpeg;
        case V4L2_PIX_FMT_H264: return PixelFormat::H264;
        case V4L2_PIX_FMT_NV12: return PixelFormat::I420;  // the camera filter unpacks the chroma
        default: return PixelFormat::Yuy2;
    }
}

uint32_t FourccOf(PixelFormat pixels) {
    switch (pixels) {
        case PixelFormat::Yuy2: return V4L2_PIX_FMT_YUYV;
        case PixelFormat::Mjpeg: return V4L2_PIX_FMT_MJPEG;
        case PixelFormat::H264: return V4L2_PIX_FMT_H264;
        case PixelFormat::I420: return V4L2_PIX_FMT_NV12;
        default: return 0;
    }
}

}  // namespace

V4l2CameraPin::V4l2CameraPin(BaseFilter& filter, std::shared_ptr<V4l2Device> device, std::vector<V4l2Mode> modes)
    : BaseOutputPin(filter, u"Capture", PIN_CATEGORY_CAPTURE), device_(std::move(device)), modes_(std::move(modes)) {
    V4l2PixFormat now;
    bool streamed = false;
    if (device_->GetFormat(&now)) {
        for (size_t i = 0; i < modes_.size() && !streamed; ++i) {
            streamed = modes_[i].fourcc == now.fourcc && modes_[i].width == now.width && modes_[i].height == now.height;
            if (streamed) mode_ = i;
        }
    }
    REFERENCE_TIME interval = 0;
    device_->GetFrameInterval(&interval, &intervalSettable_);
    // The device's rate belongs to its current format; for another, that format's fastest.
    if (interval <= 0 || !streamed) interval = modes_[mode_].MinInterval();
    interval_ = interval > 0 ? interval : kNominalFrameDuration;
}

void* V4l2CameraPin::LookupInterface(REFIID riid) {
    if (riid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
    if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    return BaseOutputPin::LookupInterface(riid);
}

MediaType V4l2CameraPin::TypeOf(size_t mode, REFERENCE_TIME interval) const {
    const V4l2Mode& m = modes_[mode];
    FrameFormat frame{PixelsOf(m.fourcc), static_cast<int>(m.width), static_cast<int>(m.height), true};
    return VideoTypeFor(frame, interval);
}

V4l2Mode V4l2CameraPin::CurrentMode() const {
    std::lock_guard lock(mutex_);
    return modes_[mode_];
}

REFERENCE_TIME V4l2CameraPin::CurrentInterval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

HRESULT V4l2CameraPin::Validate(const AM_MEDIA_TYPE& type, size_t* mode, REFERENCE_TIME* interval) const {
    FrameFormat f;
    REFERENCE_TIME d = 0;
    if (!ReadVideoFormat(type, &f, &d) || d < 0) return VFW_E_INVALIDMEDIATYPE;
    uint32_t fourcc = FourccOf(f.pixels);
    for (size_t i = 0; i < modes_.size(); ++i) {
        const V4l2Mode& m = modes_[i];
        if (m.fourcc == fourcc && m.width == static_cast<uint32_t>(f.width) &&
            m.height == static_cast<uint32_t>(f.height)) {
            *mode = i;
            *interval = d;
            return S_OK;
        }
    }
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT V4l2CameraPin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    size_t m;
    REFERENCE_TIME d;
    HRESULT hr = Validate(type, &m, &d);
    if (hr != S_OK) return hr;
    std::lock_guard lock(mutex_);
    if (formatSet_ && m != mode_) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

bool V4l2CameraPin::GetMediaType(int index, MediaType* type) {
    std::lock_guard lock(mutex_);
    if (index < 0) return false;
    if (index == 0) {
        *type = TypeOf(mode_, interval_);
        return true;
    }
    if (formatSet_) return false;
    // The others after the current one, in the driver's order.
    int seen = 0;
    for (size_t i = 0; i < modes_.size(); ++i) {
        if (i == mode_) continue;
        if (++seen == index) {
            REFERENCE_TIME d = modes_[i].MinInterval();
            *type = TypeOf(i, d > 0 ? d : interval_);
            return true;
        }
    }
    return false;
}

HRESULT V4l2CameraPin::OnConnected() {
    size_t m;
    REFERENCE_TIME d;
    if (Validate(mediaType().get(), &m, &d) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard lock(mutex_);
    mode_ = m;
    if (d > 0 && intervalSettable_) interval_ = d;
    return S_OK;
}

bool V4l2CameraPin::ApplyFormat(V4l2PixFormat* actual) {
    size_t m;
    REFERENCE_TIME d;
    bool settable;
    {
        std::lock_guard lock(mutex_);
        m = mode_, d = interval_, settable = intervalSettable_;
    }
    const V4l2Mode& mode = modes_[m];
    if (!device_->SetFormat(mode.fourcc, mode.width, mode.height, actual)) return false;
    if (actual->fourcc != mode.fourcc || actual->width != mode.width || actual->height != mode.height) {
        TLOG_ERROR(kLog, "%s: the driver changed %ux%u to %ux%u", device_->path().c_str(), mode.width, mode.height,
                   actual->width, actual->height);
        return false;
    }
    if (settable) {
        REFERENCE_TIME settled = d;
        if (device_->SetFrameInterval(d, &settled) != 0) return false;
        std::lock_guard lock(mutex_);
        interval_ = settled;
    }
    return true;
}

bool V4l2CameraPin::SetDeviceMode(size_t mode, size_t fallback) {
    const V4l2Mode& m = modes_[mode];
    V4l2PixFormat actual;
    if (!device_->SetFormat(m.fourcc, m.width, m.height, &actual)) return false;
    if (actual.fourcc == m.fourcc && actual.width == m.width && actual.height == m.height) return true;
    TLOG_WARNING(kLog, "%s: the driver does not take %ux%u as offered", device_->path().c_str(), m.width, m.height);
    const V4l2Mode& old = modes_[fallback];
    device_->SetFormat(old.fourcc, old.width, old.height, &actual);
    return false;
}

HRESULT V4l2CameraPin::SetInterval(REFERENCE_TIME wanted) {
    {
        std::lock_guard lock(mutex_);
        if (wanted == 0 || wanted == interval_) return S_OK;
        if (!intervalSettable_) return S_OK;  // the camera keeps the only rate it has
    }
    REFERENCE_TIME settled = wanted;
    if (int error = device_->SetFrameInterval(wanted, &settled)) return error == EBUSY ? VFW_E_NOT_STOPPED : E_FAIL;
    std::lock_guard lock(mutex_);
    interval_ = settled;
    return S_OK;
}

HRESULT V4l2CameraPin::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    size_t wanted;
    REFERENCE_TIME interval;
    HRESULT hr = Validate(*type, &wanted, &interval);
    if (hr != S_OK) {
        TLOG_WARNING(kLog, "SetFormat refused a format %s does not offer", device_->path().c_str());
        return hr;
    }
    size_t old;
    {
        std::lock_guard lock(mutex_);
        old = mode_;
    }
    if (wanted == old) {
        hr = SetInterval(interval);
        if (hr == S_OK) {
            std::lock_guard lock(mutex_);
            formatSet_ = true;
        }
        return hr;
    }
    if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
    ComPtr<IPin> to = peer();
    MediaType proposed = TypeOf(wanted, interval > 0 ? interval : CurrentInterval());
    if (to && to->QueryAccept(&proposed.get()) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    if (!SetDeviceMode(wanted, old)) return VFW_E_INVALIDMEDIATYPE;
    bool oldSet;
    {
        std::lock_guard lock(mutex_);
        oldSet = formatSet_;
        mode_ = wanted;
        formatSet_ = true;
    }
    if (to) {
        // Connected again at once with the new type (the old connection's type would be refused now).
        MediaType before = mediaType();
        to->Disconnect();
        Disconnect();
        hr = Connect(to.get(), &proposed.get());
        if (FAILED(hr)) {
            TLOG_ERROR(kLog, "reconnecting %s for the new format failed: 0x%08x", device_->path().c_str(),
                       static_cast<unsigned>(hr));
            {
                std::lock_guard lock(mutex_);
                mode_ = old;
                formatSet_ = oldSet;
            }
            SetDeviceMode(old, old);
            Connect(to.get(), &before.get());
            return hr;
        }
    }
    return SetInterval(interval);
}

HRESULT V4l2CameraPin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    MediaType current;
    {
        std::lock_guard lock(mutex_);
        current = TypeOf(mode_, interval_);
    }
    *type = CreateMediaType(current.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT V4l2CameraPin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(modes_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT V4l2CameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    *type = nullptr;
    if (index < 0) return E_INVALIDARG;
    if (static_cast<size_t>(index) >= modes_.size()) return S_FALSE;
    const V4l2Mode& m = modes_[index];
    REFERENCE_TIME fastest = m.MinInterval(), slowest = m.MaxInterval();
    if (fastest <= 0) fastest = slowest = CurrentInterval();
    MediaType t = TypeOf(index, fastest);
    VIDEO_STREAM_CONFIG_CAPS c = DescribeStreamCapability(static_cast<LONG>(m.width), static_cast<LONG>(m.height),
                                                          t.videoInfo()->bmiHeader.biSizeImage, fastest, slowest);
    std::memcpy(caps, &c, sizeof c);
    *type = CreateMediaType(t.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT V4l2CameraPin::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_TarneloStreamFormatPropertyPage;
    pages->cElems = 1;
    return S_OK;
}

}  // namespace tarnelo
