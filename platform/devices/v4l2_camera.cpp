/*
 * Presents a V4L2 capture device as a DirectShow source filter. CreateV4l2Camera opens the node,
 * checks that it can both capture and stream and that it offers modes, and then builds the filter
 * and its pin around the shared device. As the graph changes state, OnActive reopens a lost
 * device, applies the pin's format and makes the buffers; OnRun starts the stream; OnStopStreaming
 * stops it; OnInactive frees it. On the streaming thread, ProduceNext polls the device and the
 * wakeup, dequeues a frame, copies it into a timed sample and requeues it. IAMVideoProcAmp reaches
 * the V4L2 controls through kControls.
 */
#include "devices/v4l2_camera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libyuv.h>

#include "devices/v4l2_camera_pin.h"
#include "dshow/platform_clsids.h"
#include "kernel32/utf.h"
#include "kernel32/win32_error.h"
#include "log.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "v4l2";

// One entry of kControls: a VideoProcAmp property, the V4L2 control that holds its value, and the
// control that turns its automatic mode on and off.
struct ControlOf {
    LONG property;
    uint32_t id;
    uint32_t autoId;  // 0: no automatic mode
};

// FindControl searches this table in order. A property that is not listed here gets
// E_PROP_ID_UNSUPPORTED from GetRange, Set and Get before the device is asked anything.
constexpr ControlOf kControls[] = {
    {VideoProcAmp_Brightness, V4L2_CID_BRIGHTNESS, 0},
    {VideoProcAmp_Contrast, V4L2_CID_CONTRAST, 0},
    {VideoProcAmp_Hue, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {VideoProcAmp_Saturation, V4L2_CID_SATURATION, 0},
    {VideoProcAmp_Sharpness, V4L2_CID_SHARPNESS, 0},
    {VideoProcAmp_Gamma, V4L2_CID_GAMMA, 0},
    {VideoProcAmp_WhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
    {VideoProcAmp_BacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {VideoProcAmp_Gain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
};

const ControlOf* FindControl(LONG property) {
    for (const ControlOf& c : kControls)
        if (c.property == property) return &c;
    return nullptr;
}

// Turns the errno from a control call into an HRESULT: EINVAL becomes E_PROP_ID_UNSUPPORTED,
// ERANGE becomes E_INVALIDARG, and any other error becomes E_FAIL.
HRESULT ControlError(int error) {
    if (error == EINVAL) return E_PROP_ID_UNSUPPORTED;
    return error == ERANGE ? E_INVALIDARG : E_FAIL;
}

// Whether the device has this control, enabled.
bool HasControl(V4l2Device& device, uint32_t id, v4l2_queryctrl* control) {
    // An id of 0 stands for no automatic mode and gives false without a query. The query result is
    // written to `control` even when the answer is false.
    return id != 0 && device.QueryControl(id, control) == 0 && !(control->flags & V4L2_CTRL_FLAG_DISABLED);
}

}  // namespace

// *ppv is cleared first, so every failure leaves it null. The device must report both capture and
// streaming capabilities, and a device with no usable mode returns VFW_E_NO_TYPES rather than
// E_FAIL.
HRESULT CreateV4l2Camera(std::shared_ptr<V4l2DeviceOps> ops, const std::string& path, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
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
        TLOG_ERROR(kLog, "%s offers none of YUYV, MJPEG and NV12", path.c_str());
        return VFW_E_NO_TYPES;
    }
    // ComPtr drops its own reference at return, so the reference from QueryInterface is the only
    // one left, and it belongs to the caller.
    ComPtr<V4l2Camera> camera = MakeComObject<V4l2Camera>(std::move(device), std::move(card), std::move(modes));
    return camera->QueryInterface(riid, ppv);
}

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Device> device, std::string card, std::vector<V4l2Mode> modes)
    : SourceFilter(CLSID_TarneloV4l2Camera), device_(std::move(device)), card_(std::move(card)) {
    // The pin holds the same shared device as the filter, so a Reopen in OnActive is visible to
    // both.
    pin_ = AddPin<V4l2CameraPin>(device_, std::move(modes));
}

V4l2Camera::~V4l2Camera() {
    // The streaming thread uses members that go before the base class could stop it.
    if (state() != State_Stopped) Stop();
}

void* V4l2Camera::LookupInterface(REFIID riid) {
    if (riid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(this);
    if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    return SourceFilter::LookupInterface(riid);
}

// The caller frees the string with CoTaskMemFree. The card name is converted from UTF-8 to UTF-16.
HRESULT V4l2Camera::QueryVendorInfo(LPWSTR* info) {
    if (!info) return E_POINTER;
    std::u16string name = FromUtf8(card_);
    // The count includes the terminator: a card named "USB" needs 4 char16_t, which is 8 bytes,
    // and memcpy copies that terminator too.
    size_t bytes = (name.size() + 1) * sizeof(char16_t);
    *info = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*info) return E_OUTOFMEMORY;
    std::memcpy(*info, name.c_str(), bytes);
    return S_OK;
}

HRESULT V4l2Camera::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // If allocation fails, cElems is set to 0 so that the caller has nothing to free or read.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_TarneloImagePropertyPage;
    pages->cElems = 1;
    return S_OK;
}

HRESULT V4l2Camera::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) {
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    const ControlOf* c = FindControl(property);
    if (!c) return E_PROP_ID_UNSUPPORTED;
    v4l2_queryctrl q;
    // QueryControl returns 0 on success and an errno on failure; that errno is mapped by
    // ControlError.
    if (int error = device_->QueryControl(c->id, &q)) return ControlError(error);
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return E_PROP_ID_UNSUPPORTED;
    *min = q.minimum, *max = q.maximum, *step = q.step, *defaultValue = q.default_value;
    v4l2_queryctrl automatic;
    *capsFlags = VideoProcAmp_Flags_Manual | (HasControl(*device_, c->autoId, &automatic) ? VideoProcAmp_Flags_Auto : 0);
    return S_OK;
}

HRESULT V4l2Camera::Set(LONG property, LONG value, LONG flags) {
    const ControlOf* c = FindControl(property);
    if (!c) return E_PROP_ID_UNSUPPORTED;
    v4l2_queryctrl q, automatic;
    if (int error = device_->QueryControl(c->id, &q)) return ControlError(error);
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return E_PROP_ID_UNSUPPORTED;
    bool hasAuto = HasControl(*device_, c->autoId, &automatic);
    // With the Auto flag, only the automatic mode is switched on and `value` is ignored. A
    // property without an automatic control returns E_INVALIDARG.
    if (flags & VideoProcAmp_Flags_Auto) {
        if (!hasAuto) return E_INVALIDARG;
        int error = device_->SetControl(c->autoId, 1);
        return error ? ControlError(error) : S_OK;
    }
    // The range is checked before anything is written to the device. For example, with a range of
    // 0 to 255, a value of 300 returns E_INVALIDARG and leaves the device as it was.
    if (value < q.minimum || value > q.maximum) return E_INVALIDARG;
    // A manual value is refused by the driver while its automatic mode is on.
    if (hasAuto)
        if (int error = device_->SetControl(c->autoId, 0)) return ControlError(error);
    int error = device_->SetControl(c->id, static_cast<int32_t>(value));
    return error ? ControlError(error) : S_OK;
}

HRESULT V4l2Camera::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    const ControlOf* c = FindControl(property);
    if (!c) return E_PROP_ID_UNSUPPORTED;
    int32_t v = 0;
    v4l2_queryctrl q;
    if (int error = device_->QueryControl(c->id, &q)) return ControlError(error);
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return E_PROP_ID_UNSUPPORTED;
    if (int error = device_->GetControl(c->id, &v)) return ControlError(error);
    *value = v;
    int32_t automatic = 0;
    v4l2_queryctrl a;
    // Auto is reported only when the automatic control exists, is enabled, can be read, and reads
    // back as nonzero. Any failure on that path reports Manual without failing the call.
    bool isAuto = HasControl(*device_, c->autoId, &a) && device_->GetControl(c->autoId, &automatic) == 0 && automatic;
    *flags = isAuto ? VideoProcAmp_Flags_Auto : VideoProcAmp_Flags_Manual;
    return S_OK;
}

// With no connection the filter stays active without a stream, and ProduceNext then returns
// S_FALSE.
HRESULT V4l2Camera::OnActive() {
    if (!pin_->IsConnected()) return S_OK;  // nothing to stream to
    // A camera pulled out and plugged in again is opened anew, wherever it now appears.
    if (device_->lost() && !device_->Reopen()) return VFW_E_RUNTIME_ERROR;
    // The format is applied before buffers are requested, because the driver sizes its buffers by
    // the format. ApplyFormat also fills streamLayout_, and together with streamMode_ that is what
    // CopyFrame reads for the rest of the run.
    if (!pin_->ApplyFormat(&streamLayout_)) return VFW_E_RUNTIME_ERROR;
    streamMode_ = pin_->CurrentMode();
    stream_ = V4l2Stream::Create(*device_, kBufferCount);
    return stream_ ? S_OK : VFW_E_RUNTIME_ERROR;
}

HRESULT V4l2Camera::OnRun() {
    if (stream_ && !stream_->Start()) return VFW_E_RUNTIME_ERROR;
    // A Signal left over from the last stop is drained here. Otherwise the eventfd would stay
    // readable and every poll in ProduceNext would return at once without a frame.
    wakeup_.Clear();
    return SourceFilter::OnRun();
}

void V4l2Camera::OnStopStreaming() {
    // The base class's part runs before the stream is turned off, since Dequeue and Requeue may
    // only be called while the stream is on.
    SourceFilter::OnStopStreaming();
    if (stream_) stream_->Stop();
}

// Destroying the stream frees the buffers, so the next OnActive can apply a new format and request
// buffers again.
void V4l2Camera::OnInactive() { stream_.reset(); }

// Makes the wakeup readable, so a poll blocked in ProduceNext returns and sees that it should
// stop.
void V4l2Camera::WakeProducer() { wakeup_.Signal(); }

// Each start of the streaming thread anchors timestamps afresh and marks its first sample as a
// discontinuity.
HRESULT V4l2Camera::OnThreadStart() {
    anchored_ = false;
    firstOfRun_ = true;
    return S_OK;
}

HRESULT V4l2Camera::ProduceNext() {
    if (!stream_ || !pin_->IsConnected()) return S_FALSE;
    // The poll has no timeout, so it waits on the device and the wakeup together; only a frame, a
    // wakeup or a signal ends it.
    pollfd fds[2] = {{device_->fd(), POLLIN, 0}, {wakeup_.fd(), POLLIN, 0}};
    if (device_->ops().Poll(fds, 2, -1) < 0) {
        // On EINTR it returns S_OK, so the poll is simply tried again on the next call.
        if (errno == EINTR) return S_OK;
        TLOG_ERROR(kLog, "poll on %s: %s", device_->path().c_str(), std::strerror(errno));
        return S_FALSE;
    }
    // The wakeup is checked before the device, so a stop takes priority even when a frame is
    // ready. The eventfd is not drained here; OnRun clears it.
    if (fds[1].revents) return S_OK;  // stopping
    if (!fds[0].revents) return S_OK;
    V4l2Frame frame;
    int error = stream_->Dequeue(&frame);
    // A readable device with no filled buffer ready yields EAGAIN, which is treated as nothing to
    // do this time.
    if (error == EAGAIN) return S_OK;
    if (error) return StreamFailed(error);  // logged
    HRESULT hr = DeliverFrame(frame);
    // The buffer is requeued whatever DeliverFrame returned, because its data has already been
    // copied into the sample. A failed requeue ends the stream and replaces hr.
    if (int requeue = stream_->Requeue(frame.index)) return StreamFailed(requeue);
    return hr;
}

HRESULT V4l2Camera::StreamFailed(int error) {
    // The stream ends here (S_FALSE: downstream hears its end); the program hears why.
    NotifyEvent(EC_STREAM_ERROR_STOPPED, HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)), 0);
    return S_FALSE;
}

// Returns the number of bytes written into `out`. It returns 0 when the frame holds too few bytes
// for a whole image or when the result does not fit `capacity`, and the caller then drops the
// frame.
size_t V4l2Camera::CopyFrame(const V4l2Frame& frame, uint8_t* out, size_t capacity) const {
    if (streamMode_.fourcc == V4L2_PIX_FMT_MJPEG) {
        // MJPEG frames vary in size and are copied as they are.
        if (frame.bytesUsed > capacity) return 0;
        std::memcpy(out, frame.data, frame.bytesUsed);
        return frame.bytesUsed;
    }
    if (streamMode_.fourcc == V4L2_PIX_FMT_NV12) {
        // Planar with interleaved chroma on the device; I420, unpadded, in the sample.
        const int w = static_cast<int>(streamMode_.width), h = static_cast<int>(streamMode_.height);
        const size_t stride = std::max<size_t>(streamLayout_.bytesPerLine, static_cast<size_t>(w));
        // Chroma dimensions round up. A 641x481 frame has chromaWidth 321 and chromaRows 241.
        const size_t chromaRows = static_cast<size_t>(h + 1) / 2, chromaWidth = static_cast<size_t>(w + 1) / 2;
        // The chroma plane starts right after h rows of luma. Its last row needs only its own
        // bytes and no padding. At 640x480 with stride 640, that is 640*(480+240-1)+640 = 460800
        // bytes, which equals out_bytes.
        const size_t needed = stride * (static_cast<size_t>(h) + chromaRows - 1) + chromaWidth * 2;
        const size_t out_bytes = static_cast<size_t>(w) * h + 2 * chromaWidth * chromaRows;
        if (frame.bytesUsed < needed || out_bytes > capacity) return 0;
        uint8_t* u = out + static_cast<size_t>(w) * h;
        // In the sample, the V plane follows the U plane, and each is chromaWidth*chromaRows
        // bytes.
        uint8_t* v = u + chromaWidth * chromaRows;
        libyuv::NV12ToI420(frame.data, static_cast<int>(stride), frame.data + stride * h, static_cast<int>(stride), out, w,
                           u, static_cast<int>(chromaWidth), v, static_cast<int>(chromaWidth), w, h);
        return out_bytes;
    }
    // YUYV: rows may be padded on the device, never in the sample.
    const size_t row = static_cast<size_t>(streamMode_.width) * 2, rows = streamMode_.height;
    const size_t stride = streamLayout_.bytesPerLine >= row ? streamLayout_.bytesPerLine : row;
    // The last row needs only `row` bytes, not a full stride.
    if (frame.bytesUsed < stride * (rows - 1) + row || row * rows > capacity) return 0;
    if (stride == row) {
        std::memcpy(out, frame.data, row * rows);
    } else {
        for (size_t y = 0; y < rows; ++y) std::memcpy(out + y * row, frame.data + y * stride, row);
    }
    return row * rows;
}

HRESULT V4l2Camera::DeliverFrame(const V4l2Frame& frame) {
    // A dropped frame returns S_OK so that streaming goes on. Only a failure to get a sample while
    // no stop is requested returns an error.
    if (frame.corrupt) {
        TLOG_DEBUG(kLog, "%s: frame %u dropped as corrupt", device_->path().c_str(), frame.sequence);
        return S_OK;
    }
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(sample.put());
    if (FAILED(hr)) {
        // A failure to get a sample during a stop is expected and is not reported.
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
        return S_OK;
    }
    sample->SetActualDataLength(static_cast<long>(bytes));
    REFERENCE_TIME start;
    // The first driver timestamp of a run ties the driver clock to stream time, and later frames
    // are offset by the driver's difference in 100 ns units. With an anchor of 1,000,000,000 ns at
    // stream time 5,000,000, a frame at 1,033,333,333 ns starts at 5,333,333. A frame without a
    // timestamp takes the stream time of its delivery.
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
    REFERENCE_TIME stop = start + pin_->CurrentInterval();
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // Only the first sample after OnThreadStart is marked as a discontinuity.
    sample->SetDiscontinuity(firstOfRun_);
    firstOfRun_ = false;
    hr = pin_->Deliver(sample.get());
    // The count includes frames that downstream did not take.
    delivered_.fetch_add(1, std::memory_order_relaxed);
    // Downstream trouble (a branch that stopped, a filter stopping first) is not the camera's: it goes on.
    if (hr != S_OK)
        TLOG_DEBUG(kLog, "frame %u not taken: 0x%08x", frame.sequence, static_cast<unsigned>(hr));
    return S_OK;
}

}  // namespace tarnelo
