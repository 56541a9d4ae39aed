/*
 * Implements the virtual camera filter: options read from the environment, creation, live-source
 * replies to Pause and GetState, IAMVideoProcAmp mapped onto four test pattern controls, and the
 * streaming loop. On the streaming thread, ProduceNext paces frames against the real clock or a
 * SimulatedClock, drops the oldest ones when downstream falls too far behind, renders the pattern
 * into a sample, times it from the frame count and delivers it. Delivered and skipped counts live
 * under deliveredMutex_, and a condition variable wakes WaitForFrames. OnThreadStart resets the
 * frame numbering and time base before each run.
 */
#include "devices/virtual/virtual_camera.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "com/task_memory.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/base/media_sample.h"
#include "dshow/platform_clsids.h"
#include "log.h"
#include "ole/page_list.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "vcam";

// Only Brightness, Contrast, Hue and Saturation map to pattern controls. Any other property gives
// false, which the callers turn into E_PROP_ID_UNSUPPORTED.
bool ControlOf(LONG property, PatternControl* control) {
    switch (property) {
        case VideoProcAmp_Brightness: *control = PatternControl::Brightness; return true;
        case VideoProcAmp_Contrast: *control = PatternControl::Contrast; return true;
        case VideoProcAmp_Hue: *control = PatternControl::Hue; return true;
        case VideoProcAmp_Saturation: *control = PatternControl::Saturation; return true;
        default: return false;
    }
}

// "YUY2:640x480", "MJPG:1920x1080", "RGB24:320x240".
std::optional<FrameFormat> ParseFormat(const char* text) {
    char name[8] = {};
    int width = 0, height = 0;
    char end = 0;
    // The name field takes at most 7 uppercase letters or digits, which fits `name` with its
    // terminator. The trailing %c makes sscanf return 4 when anything follows the height, so
    // "YUY2:640x480x" is refused.
    if (std::sscanf(text, "%7[A-Z0-9]:%dx%d%c", name, &width, &height, &end) != 3) return std::nullopt;
    const std::pair<const char*, PixelFormat> names[] = {
        {"YUY2", PixelFormat::Yuy2}, {"MJPG", PixelFormat::Mjpeg}, {"RGB24", PixelFormat::Rgb24}};
    for (const auto& [n, pixels] : names) {
        if (std::strcmp(n, name) != 0) continue;
        FrameFormat f{pixels, width, height, true};
        // A name outside the table, or a size that VirtualCameraPin::Offers refuses, falls through
        // to nullopt.
        if (VirtualCameraPin::Offers(f)) return f;
    }
    return std::nullopt;
}

}  // namespace

VirtualCameraOptions VirtualCameraOptionsFromEnvironment() {
    VirtualCameraOptions options;
    const char* unpaced = std::getenv("TARNELO_VIRTUAL_CAMERA_UNPACED");
    // Pacing is turned off only by exactly "1"; any other value keeps it on.
    options.paced = !(unpaced && std::strcmp(unpaced, "1") == 0);
    if (const char* format = std::getenv("TARNELO_VIRTUAL_CAMERA_FORMAT"); format && *format) {
        // An unset or empty variable leaves `format` empty without a message. A value that cannot
        // be parsed also leaves it empty, but is logged.
        options.format = ParseFormat(format);
        if (!options.format) TLOG_ERROR(kLog, "TARNELO_VIRTUAL_CAMERA_FORMAT=%s is not a format it offers", format);
    }
    return options;
}

HRESULT CreateVirtualCamera(const VirtualCameraOptions& options, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComPtr<VirtualCamera> camera = MakeComObject<VirtualCamera>(options);
    return camera->QueryInterface(riid, ppv);
}

VirtualCamera::VirtualCamera(const VirtualCameraOptions& options)
    : SourceFilter(CLSID_TarneloVirtualCamera), paced_(options.paced), clock_(options.clock) {
    pin_ = AddPin<VirtualCameraPin>(options.format);
}

VirtualCamera::~VirtualCamera() = default;

void* VirtualCamera::LookupInterface(REFIID riid) {
    if (riid == IID_IAMVideoProcAmp) return static_cast<IAMVideoProcAmp*>(this);
    if (riid == IID_ISpecifyPropertyPages) return static_cast<ISpecifyPropertyPages*>(this);
    if (riid == IID_IAMFilterMiscFlags) return static_cast<IAMFilterMiscFlags*>(this);
    return SourceFilter::LookupInterface(riid);
}

HRESULT VirtualCamera::QueryVendorInfo(LPWSTR* info) {
    if (!info) return E_POINTER;
    *info = TaskMemoryString(kName);
    return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT VirtualCamera::Pause() {
    HRESULT hr = SourceFilter::Pause();
    // Only S_OK is replaced by VFW_S_CANT_CUE; failures and other success codes pass through
    // unchanged.
    return hr == S_OK ? VFW_S_CANT_CUE : hr;
}

HRESULT VirtualCamera::GetState(DWORD timeoutMs, FILTER_STATE* state) {
    HRESULT hr = SourceFilter::GetState(timeoutMs, state);
    // This reply is given only when the base class returned S_OK and reported Paused.
    return hr == S_OK && *state == State_Paused ? VFW_S_CANT_CUE : hr;
}

void VirtualCamera::OnStopStreaming() {
    // Paused, the thread is told to end but not waited for: a frame it is handing on may wait in a paused
    // renderer (a graph pauses its renderers before its sources) until the graph runs or stops.
    if (state() == State_Paused)
        RequestStop();
    else
        SourceFilter::OnStopStreaming();
}

HRESULT VirtualCamera::GetPages(CAUUID* pages) { return ListOnePage(pages, CLSID_TarneloImagePropertyPage); }

HRESULT VirtualCamera::GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) {
    if (!min || !max || !step || !defaultValue || !capsFlags) return E_POINTER;
    PatternControl control;
    // There is no automatic mode, so capsFlags is always Manual.
    if (!ControlOf(property, &control)) return E_PROP_ID_UNSUPPORTED;
    PatternControlRange r = TestPattern::RangeOf(control);
    *min = r.min, *max = r.max, *step = r.step, *defaultValue = r.defaultValue;
    *capsFlags = VideoProcAmp_Flags_Manual;
    return S_OK;
}

HRESULT VirtualCamera::Set(LONG property, LONG value, LONG flags) {
    PatternControl control;
    if (!ControlOf(property, &control)) return E_PROP_ID_UNSUPPORTED;
    if (flags & VideoProcAmp_Flags_Auto) return E_INVALIDARG;
    // The Auto flag is refused. A value that SetControl rejects also becomes E_INVALIDARG.
    return pattern_.SetControl(control, static_cast<int>(value)) ? S_OK : E_INVALIDARG;
}

HRESULT VirtualCamera::Get(LONG property, LONG* value, LONG* flags) {
    if (!value || !flags) return E_POINTER;
    PatternControl control;
    if (!ControlOf(property, &control)) return E_PROP_ID_UNSUPPORTED;
    *value = pattern_.Control(control);
    *flags = VideoProcAmp_Flags_Manual;
    return S_OK;
}

uint64_t VirtualCamera::framesDelivered() const {
    std::lock_guard lock(deliveredMutex_);
    return delivered_;
}

uint64_t VirtualCamera::framesSkipped() const {
    std::lock_guard lock(deliveredMutex_);
    return skipped_;
}

bool VirtualCamera::WaitForFrames(uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(deliveredMutex_);
    // With the predicate, wait_for returns whether `count` was reached, even on timeout.
    // ProduceNext notifies after each delivery. A count of 0 returns true at once.
    return deliveredChanged_.wait_for(lock, timeout, [&] { return delivered_ >= count; });
}

std::chrono::steady_clock::time_point VirtualCamera::Now() const {
    return clock_ ? clock_->Now() : std::chrono::steady_clock::now();
}

bool VirtualCamera::WaitFor(std::chrono::steady_clock::time_point due) {
    // With a simulated clock, the wait ends at once by moving the clock to the deadline. It
    // returns false only when a stop has already been requested.
    if (!clock_) return WaitUntil(due);
    clock_->AdvanceTo(due);
    return !StopRequested();
}

HRESULT VirtualCamera::OnThreadStart() {
    frame_ = 0;
    baseFrame_ = 0;
    // By a graph's reference clock the first frame carries the stream time it is made at, so that a
    // renderer takes neither it nor, after a pause, the frames after it as late.
    REFERENCE_TIME now = 0;
    // Without a graph clock, or at a negative stream time, sample times start at 0.
    baseTime_ = ClockStreamTime(&now) ? std::max<REFERENCE_TIME>(now, 0) : 0;
    // A duration_ of 0 marks that pacing has not started; the first ProduceNext sets base_ to its
    // own time.
    duration_ = 0;  // the first frame sets the clock
    return S_OK;
}

HRESULT VirtualCamera::ProduceNext() {
    using namespace std::chrono;
    if (!pin_->IsConnected()) return S_FALSE;  // no one to stream to
    FrameFormat format;
    REFERENCE_TIME duration;
    pin_->Current(&format, &duration);
    const auto now = Now();
    // Converts 100 ns units to steady_clock ticks. For example, 333333 becomes 33,333,300 ns.
    auto ticks = [](REFERENCE_TIME t) { return duration_cast<steady_clock::duration>(nanoseconds(t * 100)); };
    if (duration_ == 0) {
        base_ = now;
        duration_ = duration;
    } else if (duration != duration_) {
        // A new rate from the next frame on; the times so far stand.
        base_ += ticks((frame_ - baseFrame_) * duration_);
        baseTime_ += (frame_ - baseFrame_) * duration_;
        baseFrame_ = frame_;
        duration_ = duration;
    }
    if (paced_) {
        auto due = base_ + ticks((frame_ - baseFrame_) * duration_);
        // This is the number of the newest frame whose deadline has passed, using integer
        // division. With base_ 0 and a duration of 33.3 ms, a now of 100 ms gives frame 3.
        const int64_t dueNow = baseFrame_ + (now - base_) / ticks(duration_);
        if (dueNow - frame_ >= kQueuedFrames) {
            // Downstream held the stream up longer than the queue lasts: the oldest frames are lost, as
            // from a camera whose buffers were all full, and the newest ones still go.
            const int64_t lost = dueNow - frame_ - (kQueuedFrames - 1);
            TLOG_WARNING(kLog, "downstream fell %lld frames behind: %lld frames lost",
                         static_cast<long long>(dueNow - frame_), static_cast<long long>(lost));
            {
                std::lock_guard lock(deliveredMutex_);
                skipped_ += static_cast<uint64_t>(lost);
            }
            frame_ += lost;
            due = base_ + ticks((frame_ - baseFrame_) * duration_);
        }
        // Without pacing there is no wait, and frames go as fast as GetDeliveryBuffer and Deliver
        // return.
        if (!WaitFor(due)) return S_OK;  // stopping
    }
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(sample.put());
    if (FAILED(hr)) {
        if (StopRequested()) return S_OK;
        TLOG_ERROR(kLog, "no buffer for a frame: 0x%08x", static_cast<unsigned>(hr));
        return hr;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Render receives frame_, which jumps by the lost count after a skip. A result of 0 ends the
    // stream with E_FAIL.
    size_t bytes = pattern_.Render(static_cast<uint64_t>(frame_), format, data, static_cast<size_t>(sample->GetSize()));
    if (bytes == 0) return E_FAIL;  // logged by the pattern
    sample->SetActualDataLength(static_cast<long>(bytes));
    // Times come from the frame count, not from when the frame was made, so late frames keep their
    // own times. For example, with baseTime_ 0, frame_ 3 and a duration of 333333, start is 999999
    // and stop is 1333332.
    REFERENCE_TIME start = baseTime_ + (frame_ - baseFrame_) * duration_, stop = start + duration_;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // Only frame 0 of a run is marked, since OnThreadStart resets frame_; a skip is not marked as
    // a discontinuity.
    sample->SetDiscontinuity(frame_ == 0);
    // The origin time is set only on samples of the program's own MediaSample type.
    if (auto* ours = dynamic_cast<MediaSample*>(sample.get())) ours->SetOrigin(steady_clock::now());
    hr = pin_->Deliver(sample.get());
    // frame_ and the delivered count advance even when Deliver did not return S_OK.
    ++frame_;
    {
        std::lock_guard lock(deliveredMutex_);
        ++delivered_;
    }
    // Notifies after the lock is released, so woken waiters do not block on deliveredMutex_.
    deliveredChanged_.notify_all();
    // Downstream trouble (a branch that stopped, a filter stopping first) is not the camera's: it goes on.
    if (hr != S_OK)
        TLOG_DEBUG(kLog, "frame %lld not taken: 0x%08x", static_cast<long long>(frame_ - 1), static_cast<unsigned>(hr));
    return S_OK;
}

}  // namespace tarnelo
