/*
 * A DirectShow source filter over a V4L2 capture device. CreateV4l2Camera opens and checks the
 * device, then builds the filter with its one pin. Both control interfaces share RangeOf, SetOf
 * and GetOf, which map a property through a fixed table to a V4L2 value control and, where there
 * is one, the control for its automatic mode. ListControls marks which driver controls those
 * tables cover, so the device controls page gets the rest. Streaming runs through OnActive (format
 * and stream), OnRun (start), then repeated ProduceNext calls on the streaming thread, which wait,
 * skip stale frames, deliver and requeue. OnStopStreaming and OnInactive undo this.
 */
#include "devices/v4l2/v4l2_camera.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include <libyuv.h>

#include "com/task_memory.h"
#include "devices/extended_properties.h"
#include "devices/v4l2/v4l2_camera_pin.h"
#include "dshow/base/media_sample.h"
#include "dshow/platform_clsids.h"
#include "kernel32/utf.h"
#include "kernel32/win32_error.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "v4l2";

// Each entry maps a property to its V4L2 value control and to the V4L2 control for its automatic
// mode, with 0 where there is none. FindControl returns the first entry with a matching property.
constexpr V4l2PropertyControl kProcAmpControls[] = {
    {VideoProcAmp_Brightness, V4L2_CID_BRIGHTNESS, 0},
    {VideoProcAmp_Contrast, V4L2_CID_CONTRAST, 0},
    {VideoProcAmp_Hue, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {VideoProcAmp_Saturation, V4L2_CID_SATURATION, 0},
    {VideoProcAmp_Sharpness, V4L2_CID_SHARPNESS, 0},
    {VideoProcAmp_Gamma, V4L2_CID_GAMMA, 0},
    {VideoProcAmp_WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {VideoProcAmp_BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {VideoProcAmp_Gain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
    {kVideoProcAmpPowerLineFrequency, V4L2_CID_POWER_LINE_FREQUENCY, 0},
};

constexpr V4l2PropertyControl kCameraControls[] = {
    {CameraControl_Pan, V4L2_CID_PAN_ABSOLUTE, 0},
    {CameraControl_Tilt, V4L2_CID_TILT_ABSOLUTE, 0},
    {CameraControl_Zoom, V4L2_CID_ZOOM_ABSOLUTE, 0},
    {CameraControl_Exposure, V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
    {CameraControl_Iris, V4L2_CID_IRIS_ABSOLUTE, 0},
    {CameraControl_Focus, V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO},
    {kCameraControlLowLightCompensation, V4L2_CID_EXPOSURE_AUTO_PRIORITY, 0},
};

// A linear lookup that returns null for a property not in the table. RangeOf, SetOf and GetOf
// report null as E_PROP_ID_UNSUPPORTED.
const V4l2PropertyControl* FindControl(std::span<const V4l2PropertyControl> table, LONG property) {
    for (const V4l2PropertyControl& c : table)
        if (c.property == property) return &c;
    return nullptr;
}

// EINVAL, which means no such control, maps to E_PROP_ID_UNSUPPORTED, ERANGE maps to E_INVALIDARG,
// and any other errno maps to E_FAIL.
HRESULT ControlError(int error) {
    if (error == EINVAL) return E_PROP_ID_UNSUPPORTED;
    return error == ERANGE ? E_INVALIDARG : E_FAIL;
}

// Whether the device has this control, enabled.
bool HasControl(V4l2Device& device, uint32_t id, v4l2_queryctrl* control) {
    // An id of 0 marks no automatic control and is never queried.
    return id != 0 && device.QueryControl(id, control) == 0 && !(control->flags & V4L2_CTRL_FLAG_DISABLED);
}

// The automatic control's value that means manual.
int32_t ManualValue(uint32_t autoId) { return autoId == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0; }

}  // namespace

HRESULT CreateV4l2Camera(std::shared_ptr<V4l2DeviceOps> ops, const std::string& path, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The device is opened, checked and its modes enumerated before any COM object exists, so each
    // failure here leaves *ppv null.
    std::shared_ptr<V4l2Device> device = V4l2Device::Open(std::move(ops), path);
    if (!device) return E_FAIL;
    std::string card;
    uint32_t caps = 0;
    if (!device->QueryCapabilities(&card, &caps)) return E_FAIL;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        TLOG_ERROR(kLog, "%s is no streaming capture device", path.c_str());
        return E_FAIL;
    }
    std::vector<V4l2Mode> modes = device->EnumerateModes();
    if (modes.empty()) {
        TLOG_ERROR(kLog, "%s offers none of YUYV, MJPEG, NV12 and H.264", path.c_str());
        return VFW_E_NO_TYPES;
    }
    // The filter is handed out through QueryInterface, so an riid the filter does not offer fails
    // there.
    ComPtr<V4l2Camera> camera = MakeComObject<V4l2Camera>(std::move(device), std::move(card), std::move(modes));
    return camera->QueryInterface(riid, ppv);
}

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Device> device, std::string card, std::vector<V4l2Mode> modes)
    : SourceFilter(CLSID_TarneloV4l2Camera), device_(std::move(device)), card_(std::move(card)) {
    // The pin shares device_ with the filter.
    pin_ = AddPin<V4l2CameraPin>(device_, std::move(modes));
}

V4l2Camera::~V4l2Camera() {
    // The streaming thread uses members that go before the base class could stop it.
    if (state() != State_Stopped) Stop();
}

// IAMCameraControl comes from the cameraControl_ member, which forwards to this filter's RangeOf,
// SetOf and GetOf with the camera-control table. The other interfaces listed here are the filter
// itself.
void* V4l2Camera::LookupInterface(REFIID riid) {
    if (riid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(this);
    if (riid == IID_IAMCameraControl) return static_cast<IAMCameraControl*>(&cameraControl_);
    if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    if (riid == IID_ITarneloDeviceControls) return static_cast<IDeviceControls*>(this);
    if (riid == IID_IAMDroppedFrames) return static_cast<IAMDroppedFrames*>(this);
    return SourceFilter::LookupInterface(riid);
}

// The counts cover the current or last run, since OnThreadStart zeroes them.
HRESULT V4l2Camera::GetNumDropped(long* dropped) {
    if (!dropped) return E_POINTER;
    *dropped = lost_.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT V4l2Camera::GetNumNotDropped(long* notDropped) {
    if (!notDropped) return E_POINTER;
    *notDropped = kept_.load(std::memory_order_relaxed);
    return S_OK;
}

// No per-frame drop details are kept, but copied is still set to zero when it is given.
HRESULT V4l2Camera::GetDroppedInfo(long, long*, long* copied) {
    if (copied) *copied = 0;
    return E_NOTIMPL;
}

HRESULT V4l2Camera::GetAverageFrameSize(long*) { return E_NOTIMPL; }

// Returns the device's card name, converted from UTF-8 and placed in memory from TaskMemoryString.
// A null result from that call means E_OUTOFMEMORY.
HRESULT V4l2Camera::QueryVendorInfo(LPWSTR* info) {
    if (!info) return E_POINTER;
    *info = TaskMemoryString(FromUtf8(card_));
    return *info ? S_OK : E_OUTOFMEMORY;
}

// Lists a page only when it has something to show. The proc amp and camera control pages are
// listed when some property in their table reports a range. The device controls page is listed
// when any driver control is left for it. pElems comes from CoTaskMemAlloc, and with no pages it
// stays null and cElems stays 0.
HRESULT V4l2Camera::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    std::vector<DeviceControl> controls;
    ListControls(&controls);
    auto has = [&](std::span<const V4l2PropertyControl> table) {
        for (const V4l2PropertyControl& c : table) {
            LONG min, max, step, def, caps;
            if (RangeOf(&c, &min, &max, &step, &def, &caps) == S_OK) return true;
        }
        return false;
    };
    std::vector<CLSID> list;
    if (has(kProcAmpControls)) list.push_back(CLSID_TarneloImagePropertyPage);
    if (has(kCameraControls)) list.push_back(CLSID_TarneloCameraControlPropertyPage);
    if (std::any_of(controls.begin(), controls.end(), [](const DeviceControl& c) { return !c.onCameraPages; }))
        list.push_back(CLSID_TarneloDeviceControlsPropertyPage);
    if (list.empty()) return S_OK;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(list.size() * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    std::copy(list.begin(), list.end(), pages->pElems);
    pages->cElems = static_cast<ULONG>(list.size());
    return S_OK;
}

// Finds the value that switches an automatic control on. Controls other than exposure auto take 1.
// For exposure auto, the first non-manual mode among the default, aperture priority, full auto and
// shutter priority that the menu lists is used. For example, a menu of manual and aperture
// priority with a manual default gives aperture priority. If no such mode is listed, the result is
// false and RangeOf offers no Auto flag.
bool V4l2Camera::AutomaticValue(const v4l2_queryctrl& automatic, int32_t* value) {
    if (automatic.id != V4L2_CID_EXPOSURE_AUTO) {
        *value = 1;
        return true;
    }
    std::vector<std::pair<int32_t, std::string>> items = device_->MenuItems(automatic);
    auto offered = [&](int32_t mode) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.first == mode; });
    };
    for (int32_t mode : {automatic.default_value, int32_t{V4L2_EXPOSURE_APERTURE_PRIORITY}, int32_t{V4L2_EXPOSURE_AUTO},
                         int32_t{V4L2_EXPOSURE_SHUTTER_PRIORITY}}) {
        if (mode != V4L2_EXPOSURE_MANUAL && offered(mode)) {
            *value = mode;
            return true;
        }
    }
    return false;
}

// Reports the V4L2 control's minimum, maximum, step and default. capsFlags always includes manual,
// and adds auto only when an enabled automatic control exists and AutomaticValue finds a value for
// it.
HRESULT V4l2Camera::RangeOf(const V4l2PropertyControl* c, LONG* min, LONG* max, LONG* step, LONG* defaultValue,
                            LONG* capsFlags) {
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    if (!c) return E_PROP_ID_UNSUPPORTED;
    v4l2_queryctrl q;
    // A nonzero result from QueryControl is an errno, which is mapped through ControlError.
    if (int error = device_->QueryControl(c->id, &q)) return ControlError(error);
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return E_PROP_ID_UNSUPPORTED;
    *min = q.minimum, *max = q.maximum, *step = q.step, *defaultValue = q.default_value;
    v4l2_queryctrl automatic;
    int32_t on = 0;
    bool hasAuto = HasControl(*device_, c->autoId, &automatic) && AutomaticValue(automatic, &on);
    *capsFlags = VideoProcAmp_Flags_Manual | (hasAuto ? VideoProcAmp_Flags_Auto : 0);
    return S_OK;
}

HRESULT V4l2Camera::SetOf(const V4l2PropertyControl* c, LONG value, bool automatic) {
    if (!c) return E_PROP_ID_UNSUPPORTED;
    v4l2_queryctrl q, a;
    if (int error = device_->QueryControl(c->id, &q)) return ControlError(error);
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return E_PROP_ID_UNSUPPORTED;
    int32_t on = 0;
    bool hasAuto = HasControl(*device_, c->autoId, &a) && AutomaticValue(a, &on);
    // With auto set, value is ignored and only the automatic control is written.
    if (automatic) {
        if (!hasAuto) return E_INVALIDARG;
        int error = device_->SetControl(c->autoId, on);
        return error ? ControlError(error) : S_OK;
    }
    // Only the minimum and maximum are checked here: with a range of 0 to 255, a value of 300
    // gives E_INVALIDARG before the device is touched.
    if (value < q.minimum || value > q.maximum) return E_INVALIDARG;
    // A manual value is refused by the driver while its automatic mode is on.
    if (hasAuto)
        if (int error = device_->SetControl(c->autoId, ManualValue(c->autoId))) return ControlError(error);
    // If switching auto off fails, the value is not written. If the value write then fails, auto
    // stays off.
    int error = device_->SetControl(c->id, static_cast<int32_t>(value));
    return error ? ControlError(error) : S_OK;
}

HRESULT V4l2Camera::GetOf(const V4l2PropertyControl* c, LONG* value, bool* automatic) {
    if (!c) return E_PROP_ID_UNSUPPORTED;
    int32_t v = 0;
    v4l2_queryctrl q;
    if (int error = device_->QueryControl(c->id, &q)) return ControlError(error);
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return E_PROP_ID_UNSUPPORTED;
    // The current value is returned whether or not an automatic mode is on.
    if (int error = device_->GetControl(c->id, &v)) return ControlError(error);
    *value = v;
    // Auto counts as on when the automatic control reads anything other than its manual value: a
    // non-manual mode for exposure, or nonzero for the others. A failed read of the automatic
    // control counts as manual.
    int32_t mode = 0;
    v4l2_queryctrl a;
    bool autoOn = HasControl(*device_, c->autoId, &a) && device_->GetControl(c->autoId, &mode) == 0 &&
                  mode != ManualValue(c->autoId);
    // Inactive: the driver's own automatic mode decides the value.
    *automatic = autoOn || (q.flags & V4L2_CTRL_FLAG_INACTIVE);
    return S_OK;
}

// These three methods and the CameraControl ones below differ only in the table and the flag
// constants they use.
HRESULT V4l2Camera::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) {
    return RangeOf(FindControl(kProcAmpControls, property), min, max, step, defaultValue, capsFlags);
}

HRESULT V4l2Camera::Set(LONG property, LONG value, LONG flags) {
    return SetOf(FindControl(kProcAmpControls, property), value, (flags & VideoProcAmp_Flags_Auto) != 0);
}

HRESULT V4l2Camera::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    bool automatic = false;
    HRESULT hr = GetOf(FindControl(kProcAmpControls, property), value, &automatic);
    // flags is written only on S_OK.
    if (hr == S_OK) *flags = automatic ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
    return hr;
}

HRESULT V4l2Camera::CameraControl::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue,
                                            LONG* capsFlags) {
    return camera_.RangeOf(FindControl(kCameraControls, property), min, max, step, defaultValue, capsFlags);
}

HRESULT V4l2Camera::CameraControl::Set(LONG property, LONG value, LONG flags) {
    return camera_.SetOf(FindControl(kCameraControls, property), value, (flags & CameraControl_Flags_Auto) != 0);
}

HRESULT V4l2Camera::CameraControl::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    bool automatic = false;
    HRESULT hr = camera_.GetOf(FindControl(kCameraControls, property), value, &automatic);
    if (hr == S_OK) *flags = automatic ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
    return hr;
}

HRESULT V4l2Camera::ListControls(std::vector<DeviceControl>* controls) {
    if (!controls) return E_POINTER;
    controls->clear();
    std::vector<V4l2Control> all = device_->ListControls();
    auto present = [&](uint32_t id) {
        return std::any_of(all.begin(), all.end(), [&](const V4l2Control& c) { return c.query.id == id; });
    };
    // A control the named pages show: a value of theirs, or the automatic mode of one.
    std::vector<uint32_t> shown;
    // shown collects each table control the device has, together with that entry's automatic
    // control id.
    for (std::span<const V4l2PropertyControl> table : {std::span<const V4l2PropertyControl>(kProcAmpControls),
                                                       std::span<const V4l2PropertyControl>(kCameraControls)}) {
        for (const V4l2PropertyControl& c : table) {
            if (!present(c.id)) continue;
            shown.push_back(c.id);
            if (c.autoId) shown.push_back(c.autoId);
        }
    }
    for (const V4l2Control& c : all) {
        DeviceControl d;
        d.id = c.query.id;
        // The driver's name is a fixed array that may lack a terminating NUL, so strnlen bounds it
        // to the array size.
        const char* name = reinterpret_cast<const char*>(c.query.name);
        d.name = FromUtf8(std::string(name, strnlen(name, sizeof c.query.name)));
        d.type = c.query.type;
        d.minimum = c.query.minimum, d.maximum = c.query.maximum, d.step = c.query.step;
        d.defaultValue = c.query.default_value;
        d.flags = c.query.flags;
        for (const auto& [index, item] : c.menu) d.menu.emplace_back(index, FromUtf8(item));
        // Exposure auto is the one exception below. With manual, aperture priority and full auto
        // in its menu, it has two automatic modes, so it is left off the camera pages and listed
        // for the device controls page.
        d.onCameraPages = std::find(shown.begin(), shown.end(), d.id) != shown.end();
        // An Auto box chooses one automatic exposure mode; the others stay within reach in the menu.
        if (d.id == V4L2_CID_EXPOSURE_AUTO)
            d.onCameraPages = d.onCameraPages && std::count_if(c.menu.begin(), c.menu.end(), [](const auto& item) {
                                                     return item.first != V4L2_EXPOSURE_MANUAL;
                                                 }) <= 1;
        controls->push_back(std::move(d));
    }
    return S_OK;
}

// Returns the flags even for button and write-only controls, whose value cannot be read and is
// reported as 0. DeviceControlsSource takes the inactive flag from here.
HRESULT V4l2Camera::GetControl(uint32_t id, int32_t* value, uint32_t* flags) {
    if (!value || !flags) return E_POINTER;
    v4l2_queryctrl q;
    if (int error = device_->QueryControl(id, &q)) return ControlError(error);
    *flags = q.flags;
    *value = 0;
    if (q.type == V4L2_CTRL_TYPE_BUTTON || (q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) return S_OK;
    int error = device_->GetControl(id, value);
    return error ? ControlError(error) : S_OK;
}

// No range or flag check is made here; the driver's errno is mapped through ControlError.
HRESULT V4l2Camera::SetControl(uint32_t id, int32_t value) {
    int error = device_->SetControl(id, value);
    return error ? ControlError(error) : S_OK;
}

HRESULT V4l2Camera::OnActive() {
    // With no connection no stream is created, and ProduceNext then returns S_FALSE at once.
    if (!pin_->IsConnected()) return S_OK;  // nothing to stream to
    // A camera pulled out and plugged in again is opened anew, wherever it now appears.
    if (device_->lost() && !device_->Reopen()) {
        // The program hears why nothing streams, as when the camera went away while it streamed.
        NotifyEvent(EC_STREAM_ERROR_STOPPED, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), 0);
        return VFW_E_RUNTIME_ERROR;
    }
    // The format is applied before the stream is created. The streamLayout_ and streamMode_ taken
    // here are what CopyFrame reads for each frame of the run.
    if (!pin_->ApplyFormat(&streamLayout_)) return VFW_E_RUNTIME_ERROR;
    streamMode_ = pin_->CurrentMode();
    stream_ = V4l2Stream::Create(*device_, kBufferCount);
    return stream_ ? S_OK : VFW_E_RUNTIME_ERROR;
}

HRESULT V4l2Camera::OnRun() {
    // wakeup_ is cleared so that a signal from an earlier WakeProducer does not end the new run's
    // first poll.
    if (stream_ && !stream_->Start()) return VFW_E_RUNTIME_ERROR;
    wakeup_.Clear();
    return SourceFilter::OnRun();
}

// The base class stops first, then the device stream. The loss summary uses counts that
// OnThreadStart zeroed, so it covers this run only.
void V4l2Camera::OnStopStreaming() {
    SourceFilter::OnStopStreaming();
    if (stream_) stream_->Stop();
    const long lost = lost_.load(std::memory_order_relaxed), kept = kept_.load(std::memory_order_relaxed);
    if (lost > 0)
        TLOG_WARNING(kLog, "%s: %ld of %ld frames lost while streaming", device_->path().c_str(), lost, lost + kept);
}

// Drops the stream that OnActive created, and the next OnActive creates one again.
void V4l2Camera::OnInactive() { stream_.reset(); }

void V4l2Camera::WakeProducer() { wakeup_.Signal(); }

// Resets the per-run state before the first ProduceNext. Timestamps re-anchor, the first sample is
// marked as a discontinuity, and sequence gaps are counted afresh.
HRESULT V4l2Camera::OnThreadStart() {
    anchored_ = false;
    firstOfRun_ = true;
    sequenced_ = false;
    lost_.store(0, std::memory_order_relaxed);
    kept_.store(0, std::memory_order_relaxed);
    return S_OK;
}

// Waits in poll, with no timeout, on both the device and wakeup_, so WakeProducer's signal ends
// the wait when stopping. S_OK leads to another call and S_FALSE ends the stream. EINTR, a wakeup,
// no readiness and EAGAIN all just return S_OK.
HRESULT V4l2Camera::ProduceNext() {
    if (!stream_ || !pin_->IsConnected()) return S_FALSE;
    pollfd fds[2] = {{device_->fd(), POLLIN, 0}, {wakeup_.fd(), POLLIN, 0}};
    if (device_->ops().Poll(fds, 2, -1) < 0) {
        if (errno == EINTR) return S_OK;
        TLOG_ERROR(kLog, "poll on %s: %s", device_->path().c_str(), std::strerror(errno));
        return S_FALSE;
    }
    if (fds[1].revents) return S_OK;  // stopping
    if (!fds[0].revents) return S_OK;
    V4l2Frame frame;
    int error = stream_->Dequeue(&frame);
    if (error == EAGAIN) return S_OK;
    if (error) return StreamFailed(error);  // logged
    // The frame delivered may be newer than the one first dequeued, and it is that frame's buffer
    // that is requeued.
    if (int failed = SkipStaleFrames(&frame)) return StreamFailed(failed);
    HRESULT hr = DeliverFrame(frame);
    // The buffer goes back to the driver after delivery, whatever DeliverFrame returned.
    if (int requeue = stream_->Requeue(frame.index)) return StreamFailed(requeue);
    return hr;
}

int V4l2Camera::SkipStaleFrames(V4l2Frame* frame) {
    // Behind the camera (downstream took longer than the camera takes to make a frame), the driver's queue fills
    // and each frame would be shown later than the one before. A frame more than a period old gives way to a
    // newer one already waiting, as the driver drops a frame it has no buffer for: the picture stays fresh, and
    // the skipped frame counts as lost by its number. A delay of less than a period loses nothing.
    const int64_t limitNs = pin_->CurrentDuration() * 100;
    for (;;) {
        // Only a monotonic driver timestamp is compared with steady_clock. Without one, no frame
        // is skipped.
        if (!frame->monotonic || frame->timestampNs <= 0) return 0;
        const int64_t nowNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        // Example: a frame taken 50 ms ago at 30 fps is past the 33.3 ms limit, so a newer waiting
        // frame is tried.
        if (nowNs - frame->timestampNs <= limitNs) return 0;
        V4l2Frame newer;
        int error = stream_->Dequeue(&newer);
        if (error == EAGAIN) return 0;  // the newest there is
        // The stale buffer is returned before a Dequeue error is, so no buffer is held back on
        // either path.
        if (int requeue = stream_->Requeue(frame->index)) return requeue;
        if (error) return error;
        TLOG_DEBUG(kLog, "%s: frame %u skipped, %lld ms old", device_->path().c_str(), frame->sequence,
                   static_cast<long long>((nowNs - frame->timestampNs) / 1'000'000));
        *frame = newer;
    }
}

// Posts EC_STREAM_ERROR_STOPPED with the errno mapped to a Win32 error, then returns S_FALSE to
// end the stream.
HRESULT V4l2Camera::StreamFailed(int error) {
    // The stream ends here (S_FALSE: downstream hears its end); the program hears why.
    NotifyEvent(EC_STREAM_ERROR_STOPPED, HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)), 0);
    return S_FALSE;
}

// Copies a frame in the sample's layout and returns its length. It returns 0 when the frame is too
// short or the sample too small, and DeliverFrame counts a 0 as lost.
size_t V4l2Camera::CopyFrame(const V4l2Frame& frame, uint8_t* out, size_t capacity) const {
    if (streamMode_.fourcc == V4L2_PIX_FMT_MJPEG || streamMode_.fourcc == V4L2_PIX_FMT_H264) {
        // Compressed frames vary in size and are copied unchanged.
        if (frame.bytesUsed > capacity) return 0;
        std::memcpy(out, frame.data, frame.bytesUsed);
        return frame.bytesUsed;
    }
    if (streamMode_.fourcc == V4L2_PIX_FMT_NV12) {
        // Planar with interleaved chroma on the device; I420, unpadded, in the sample.
        const int w = static_cast<int>(streamMode_.width), h = static_cast<int>(streamMode_.height);
        const size_t stride = std::max<size_t>(streamLayout_.bytesPerLine, static_cast<size_t>(w));
        const size_t chromaRows = static_cast<size_t>(h + 1) / 2, chromaWidth = static_cast<size_t>(w + 1) / 2;
        // The last chroma row need not be padded. For 640×480 with a stride of 640: the device
        // needs 640 × 719 + 640 = 460,800 bytes, and the sample takes 307,200 + 2 × 320 × 240 =
        // 460,800.
        const size_t needed = stride * (static_cast<size_t>(h) + chromaRows - 1) + chromaWidth * 2;
        const size_t out_bytes = static_cast<size_t>(w) * h + 2 * chromaWidth * chromaRows;
        if (frame.bytesUsed < needed || out_bytes > capacity) return 0;
        uint8_t* u = out + static_cast<size_t>(w) * h;
        uint8_t* v = u + chromaWidth * chromaRows;
        // The NV12 chroma plane starts right after stride × h bytes of luma.
        libyuv::NV12ToI420(frame.data, static_cast<int>(stride), frame.data + stride * h, static_cast<int>(stride), out,
                           w, u, static_cast<int>(chromaWidth), v, static_cast<int>(chromaWidth), w, h);
        return out_bytes;
    }
    // YUYV: rows may be padded on the device, never in the sample.
    const size_t row = static_cast<size_t>(streamMode_.width) * 2, rows = streamMode_.height;
    const size_t stride = streamLayout_.bytesPerLine >= row ? streamLayout_.bytesPerLine : row;
    // Padding after the last row is not required: 640-wide YUYV with 1,536-byte lines needs at
    // least 1,536 × 479 + 1,280 bytes.
    if (frame.bytesUsed < stride * (rows - 1) + row || row * rows > capacity) return 0;
    // Unpadded rows are copied in one piece, and padded ones row by row without their padding.
    if (stride == row) {
        std::memcpy(out, frame.data, row * rows);
    } else {
        for (size_t y = 0; y < rows; ++y) std::memcpy(out + y * row, frame.data + y * stride, row);
    }
    return row * rows;
}

HRESULT V4l2Camera::DeliverFrame(const V4l2Frame& frame) {
    // The driver numbers the frames it captured; a gap is frames it had no free buffer for.
    if (sequenced_ && frame.sequence > lastSequence_ + 1)
        lost_.fetch_add(static_cast<long>(frame.sequence - lastSequence_ - 1), std::memory_order_relaxed);
    // Example: after frame 10, a frame numbered 13 adds 2 to lost_. A number that does not rise
    // adds nothing.
    sequenced_ = true;
    lastSequence_ = frame.sequence;
    // A corrupt frame counts as lost without taking a sample, and the pin is told through
    // DeliverFrameLost.
    if (frame.corrupt) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        TLOG_DEBUG(kLog, "%s: frame %u dropped as corrupt", device_->path().c_str(), frame.sequence);
        pin_->DeliverFrameLost();
        return S_OK;
    }
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(sample.put());
    if (FAILED(hr)) {
        // A failure to get a buffer while stopping is not reported as an error.
        if (StopRequested()) return S_OK;
        TLOG_ERROR(kLog, "no sample for a frame of %s: 0x%08x", device_->path().c_str(), static_cast<unsigned>(hr));
        return hr;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    size_t bytes = CopyFrame(frame, data, static_cast<size_t>(sample->GetSize()));
    if (bytes == 0) {
        TLOG_WARNING(kLog, "%s: frame %u dropped: %zu bytes are no whole frame or do not fit a sample of %ld",
                     device_->path().c_str(), frame.sequence, frame.bytesUsed, sample->GetSize());
        sample = nullptr;
        lost_.fetch_add(1, std::memory_order_relaxed);
        pin_->DeliverFrameLost();
        return S_OK;
    }
    sample->SetActualDataLength(static_cast<long>(bytes));
    REFERENCE_TIME start;
    // The first stamped frame of a run is anchored to the stream time at the moment it is handled.
    // Each later frame adds its timestamp distance in 100 ns units, so one 33,333,300 ns later
    // starts 333,333 after the anchor. Frames without a timestamp take the current stream time.
    if (frame.timestampNs > 0) {
        if (!anchored_) {
            anchored_ = true;
            anchorNs_ = frame.timestampNs;
            anchorTime_ = StreamTime();
        }
        start = anchorTime_ + (frame.timestampNs - anchorNs_) / 100;
    } else {
        start = StreamTime();
    }
    // Each sample lasts one frame duration at the pin's current rate.
    REFERENCE_TIME stop = start + pin_->CurrentDuration();
    sample->SetTime(&start, &stop);
    // When the frame was taken, for the preview's latency figures.
    if (frame.monotonic && frame.timestampNs > 0)
        if (auto* ours = dynamic_cast<MediaSample*>(sample.get()))
            ours->SetOrigin(
                std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::nanoseconds(frame.timestampNs))));
    sample->SetSyncPoint(TRUE);
    // Only the first sample of a run is marked as a discontinuity.
    sample->SetDiscontinuity(firstOfRun_);
    firstOfRun_ = false;
    hr = pin_->Deliver(sample.get());
    // A frame counts as kept once it is handed to Deliver, whatever downstream answered.
    delivered_.fetch_add(1, std::memory_order_relaxed);
    kept_.fetch_add(1, std::memory_order_relaxed);
    // Downstream trouble (a branch that stopped, a filter stopping first) is not the camera's: it goes on.
    if (hr != S_OK) TLOG_DEBUG(kLog, "frame %u not taken: 0x%08x", frame.sequence, static_cast<unsigned>(hr));
    // Always returns S_OK here, so a refused delivery does not end the stream.
    return S_OK;
}

}  // namespace tarnelo
