/*
 * Implements format handling for a camera's capture pin: a fixed table of modes plus one setting
 * (mode index, frame duration, whether SetFormat pinned the mode), which mutex_ guards.
 * CheckMediaType, GetMediaType and OnConnected all go through Validate. Validate matches a type's
 * frame to a mode and asks the camera's Takes hook about the duration. SetFormat changes only the
 * duration through SetDuration and ApplyDuration, or for a new mode asks the peer, calls ApplyMode
 * and connects again, putting the old setting and connection back if that fails. ApplyMode,
 * ApplyDuration and calls to the peer pin run without mutex_ held.
 */
#include "devices/camera_capture_pin.h"

#include <cstring>

#include "ole/page_list.h"
#include "devices/stream_capability.h"
#include "dshow/base/base_filter.h"
#include "dshow/filters/video_format.h"
#include "dshow/platform_clsids.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "camera";

// Compares pixel format and size only, so a mode matches a type at any frame duration; the
// duration is judged separately by Takes.
bool SameFrame(const FrameFormat& a, const FrameFormat& b) {
    return a.pixels == b.pixels && a.width == b.width && a.height == b.height;
}

}  // namespace

// The setting starts from start's mode, duration and formatSet. TypeOf and Current index modes_
// with the stored mode, so modes must not be empty and start.mode must be one of its indices.
CameraCapturePin::CameraCapturePin(BaseFilter& filter, std::vector<CaptureMode> modes, const Start& start)
    : BaseOutputPin(filter, TEXT("Capture"), PIN_CATEGORY_CAPTURE),
      modes_(std::move(modes)),
      durationSettable_(start.durationSettable),
      setting_{start.mode, start.duration, start.formatSet} {}

// Each cast picks that base's subobject, so the returned pointer has the right vtable for the
// interface asked for.
void* CameraCapturePin::LookupInterface(REFIID riid) {
    if (riid == IID_IAMStreamConfig) return static_cast<IAMStreamConfig*>(this);
    if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    return BaseOutputPin::LookupInterface(riid);
}

// Takes no lock; callers hold mutex_ or pass indices they already read. The mode must be a valid
// index.
MediaType CameraCapturePin::TypeOf(size_t mode, REFERENCE_TIME duration) const {
    return VideoTypeFor(modes_[mode].frame, duration);
}

// Both values are copied under one lock so the frame and the duration come from the same setting.
void CameraCapturePin::Current(FrameFormat* frame, REFERENCE_TIME* frameDuration) const {
    std::lock_guard lock(mutex_);
    *frame = modes_[setting_.mode].frame;
    *frameDuration = setting_.duration;
}

REFERENCE_TIME CameraCapturePin::CurrentDuration() const {
    std::lock_guard lock(mutex_);
    return setting_.duration;
}

void CameraCapturePin::CurrentSetting(size_t* mode, REFERENCE_TIME* duration) const {
    std::lock_guard lock(mutex_);
    *mode = setting_.mode;
    *duration = setting_.duration;
}

// Records a duration without asking the camera. Used after ApplyDuration and in SetFormat's
// rollback.
void CameraCapturePin::SettleDuration(REFERENCE_TIME duration) {
    std::lock_guard lock(mutex_);
    setting_.duration = duration;
}

// A negative duration is refused. A duration of 0 means the current one: a 1280x720 type with 0,
// while the current duration is 333333, is judged as Takes(frame, 333333). The first mode with a
// matching frame decides, so a refusal by Takes is final even if a later mode has the same frame.
// The outputs are written only on S_OK.
HRESULT CameraCapturePin::Validate(const AM_MEDIA_TYPE& type, size_t* mode, REFERENCE_TIME* duration) const {
    FrameFormat f;
    REFERENCE_TIME d = 0;
    if (!ReadVideoFormat(type, &f, &d) || d < 0) return VFW_E_INVALIDMEDIATYPE;
    if (d == 0) d = setting_.duration;
    for (size_t i = 0; i < modes_.size(); ++i) {
        if (!SameFrame(modes_[i].frame, f)) continue;
        if (!Takes(f, d)) return VFW_E_INVALIDMEDIATYPE;
        *mode = i;
        *duration = d;
        return S_OK;
    }
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CameraCapturePin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    std::lock_guard lock(mutex_);
    size_t m;
    REFERENCE_TIME d;
    HRESULT hr = Validate(type, &m, &d);
    if (hr != S_OK) return hr;
    // Once SetFormat has pinned a mode, only that mode may connect, although its duration may
    // still differ.
    if (setting_.formatSet && m != setting_.mode) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Index 0 is the current mode at the current duration. Index k is the k-th other mode in table
// order: with modes {A,B,C} and B current, 1 gives A, 2 gives C, 3 gives false.
bool CameraCapturePin::GetMediaType(int index, MediaType* type) {
    std::lock_guard lock(mutex_);
    if (index < 0) return false;
    if (index == 0) {
        *type = TypeOf(setting_.mode, setting_.duration);
        return true;
    }
    // After SetFormat, only the set mode is offered.
    if (setting_.formatSet) return false;
    // The others after the current one, in the table's order.
    int seen = 0;
    for (size_t i = 0; i < modes_.size(); ++i) {
        if (i == setting_.mode) continue;
        if (++seen == index) {
            *type = TypeOf(i, OfferedDuration(modes_[i], setting_.duration));
            return true;
        }
    }
    return false;
}

FrameMemory::Pages CameraCapturePin::BufferPages() const {
    FrameFormat frame;  // of the connection being made
    // The type is that of the connection being made. A type that cannot be read counts as
    // uncompressed and gets its pages touched now.
    const bool compressed = ReadVideoFormat(mediaType().get(), &frame) && IsCompressed(frame.pixels);
    return compressed ? FrameMemory::Pages::OnFirstUse : FrameMemory::Pages::TouchedNow;
}

// Records the agreed type's mode as current; the duration is taken from the type only when the
// camera lets it change.
HRESULT CameraCapturePin::OnConnected() {
    std::lock_guard lock(mutex_);
    size_t m;
    REFERENCE_TIME d;
    if (Validate(mediaType().get(), &m, &d) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    setting_.mode = m;
    if (durationSettable_) setting_.duration = d;
    return S_OK;
}

HRESULT CameraCapturePin::SetDuration(REFERENCE_TIME wanted) {
    {
        std::lock_guard lock(mutex_);
        // Nothing reaches the camera when the duration is unchanged or fixed, and this still
        // reports success.
        if (wanted == setting_.duration || !durationSettable_) return S_OK;
    }
    // The lock is dropped so the camera's hook runs without it; the camera may settle on a
    // duration other than the one wanted, and that one is stored.
    REFERENCE_TIME settled = wanted;
    HRESULT hr = ApplyDuration(wanted, &settled);
    if (hr != S_OK) return hr;
    SettleDuration(settled);
    return S_OK;
}

HRESULT CameraCapturePin::Reconnect(IPin* to, const MediaType& type) {
    // The peer is disconnected first, then this pin, and then Connect runs with the given type.
    to->Disconnect();
    Disconnect();
    return Connect(to, &type.get());
}

HRESULT CameraCapturePin::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    size_t wanted;
    REFERENCE_TIME duration;
    Setting before;
    HRESULT hr;
    {
        std::lock_guard lock(mutex_);
        hr = Validate(*type, &wanted, &duration);
        // A snapshot of the setting, taken together with the validation, for rolling back later.
        before = setting_;
    }
    if (hr != S_OK) {
        TLOG_WARNING(kLog, "SetFormat refused a format %s does not offer", Describe().c_str());
        return hr;
    }
    // The same mode needs no reconnection, so only the duration changes, even while streaming;
    // formatSet is set only if that succeeds.
    if (wanted == before.mode) {
        hr = SetDuration(duration);
        if (hr == S_OK) {
            std::lock_guard lock(mutex_);
            setting_.formatSet = true;
        }
        return hr;
    }
    if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
    ComPtr<IPin> to = peer();
    MediaType proposed = TypeOf(wanted, duration);
    // The peer is asked before the camera is touched, so a refusal leaves the camera and the
    // setting as they were.
    if (to && to->QueryAccept(&proposed.get()) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    // When ApplyMode returns false, the hook has already put the previous mode back, and the
    // setting has not changed yet.
    if (!ApplyMode(wanted, before.mode)) return VFW_E_INVALIDMEDIATYPE;
    {
        // Updated before reconnecting so that CheckMediaType, during Connect, accepts the new mode
        // and refuses the old one.
        std::lock_guard lock(mutex_);
        setting_.mode = wanted;
        setting_.formatSet = true;
    }
    if (to) {
        // Not through the graph's Reconnect: that connects again with the connection's own type, which the
        // pin refuses now; and a camera need not be in a graph.
        MediaType connected = mediaType();
        hr = Reconnect(to.get(), proposed);
        if (FAILED(hr)) {
            TLOG_ERROR(kLog, "reconnecting %s for the new format failed: 0x%08x", Describe().c_str(),
                       static_cast<unsigned>(hr));
            {
                std::lock_guard lock(mutex_);
                // The old setting must be back before Connect, or CheckMediaType would refuse the
                // old mode as not the one set.
                setting_ = before;
            }
            ApplyMode(before.mode, before.mode);
            if (FAILED(Connect(to.get(), &connected.get())))
                TLOG_ERROR(kLog, "%s could not connect again with its old format", Describe().c_str());
            // That connection's type may carry an older duration than the one set since.
            SettleDuration(before.duration);
            return hr;
        }
    }
    // The new mode is in place; what remains is the duration.
    return SetDuration(duration);
}

HRESULT CameraCapturePin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    MediaType current;
    {
        std::lock_guard lock(mutex_);
        // The type is built under the lock and copied out after the lock is released.
        current = TypeOf(setting_.mode, setting_.duration);
    }
    *type = CreateMediaType(current.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraCapturePin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(modes_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CameraCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    *type = nullptr;
    if (index < 0) return E_INVALIDARG;
    // An index past the end gives S_FALSE with *type left null.
    if (static_cast<size_t>(index) >= modes_.size()) return S_FALSE;
    const CaptureMode& m = modes_[static_cast<size_t>(index)];
    const REFERENCE_TIME current = CurrentDuration();
    REFERENCE_TIME fastest = m.fastest, slowest = m.slowest;
    // A mode without a range reports the current duration as both ends: fastest 0 and current
    // 333333 give 333333 to 333333.
    if (fastest <= 0) fastest = slowest = current;
    MediaType t = TypeOf(static_cast<size_t>(index), OfferedDuration(m, current));
    const VIDEO_STREAM_CONFIG_CAPS c =
        DescribeStreamCapability(m.frame.width, m.frame.height, t.videoInfo()->bmiHeader.biSizeImage, fastest, slowest);
    // Copied byte by byte because caps is a plain buffer whose size comes from
    // GetNumberOfCapabilities.
    std::memcpy(caps, &c, sizeof c);
    *type = CreateMediaType(t.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

// Lists one page: the stream format page, which RegisterCameraPages registers under this class ID.
HRESULT CameraCapturePin::GetPages(CAUUID* pages) { return ListOnePage(pages, CLSID_TarneloStreamFormatPropertyPage); }

}  // namespace tarnelo
