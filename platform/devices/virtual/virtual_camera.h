// The virtual camera (CLSID_TarneloVirtualCamera, "KRV-M482CAM"): a capture source that streams the moving
// test pattern with its frame counter, in YUY2, RGB24 or MJPEG at several sizes, paced by a real clock at
// its format's frame duration. Its output pin "Capture" (PIN_CATEGORY_CAPTURE) offers IAMStreamConfig; the
// filter offers IAMVideoProcAmp over the pattern's brightness, contrast, hue and saturation.
#ifndef TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_H
#define TARNELO_PLATFORM_DEVICES_VIRTUAL_CAMERA_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include <memory>

#include <dshow.h>
#include <ocidl.h>

#include "devices/virtual/simulated_clock.h"
#include "dshow/base/source_filter.h"
#include "media/test_pattern.h"

namespace tarnelo {

class VirtualCameraPin;

struct VirtualCameraOptions {
    VirtualCameraOptions() = default;
    explicit VirtualCameraOptions(bool paced) : paced(paced) {}

    // False streams as fast as downstream takes the frames (for benchmarks); sample times stay those of
    // the frame duration.
    bool paced = true;
    // The format it streams, as if set through IAMStreamConfig (one it offers); when empty, its first
    // capability until a connection or SetFormat picks another.
    std::optional<FrameFormat> format;
    // Tests: paced by this clock instead of the real one.
    std::shared_ptr<SimulatedClock> clock;
};

// Options from the environment: TARNELO_VIRTUAL_CAMERA_UNPACED=1 turns pacing off;
// TARNELO_VIRTUAL_CAMERA_FORMAT=YUY2:1920x1080 (or MJPG:..., RGB24:...) picks the format it starts with.
VirtualCameraOptions VirtualCameraOptionsFromEnvironment();

// Any thread. Makes a virtual camera and returns its interface riid in *ppv (one reference).
HRESULT CreateVirtualCamera(const VirtualCameraOptions& options, REFIID riid, void** ppv);

// Registers CLSID_TarneloVirtualCamera (options read from the environment at each creation).
void RegisterVirtualCamera();

class VirtualCamera final : public SourceFilter,
                            public IAMVideoProcAmp,
                            public ISpecifyPropertyPages,
                            public IAMFilterMiscFlags {
public:
    static constexpr const WCHAR* kName = TEXT("KRV-M482CAM");
    // Frames that wait for a late consumer, as in a driver's queue of buffers: a consumer that falls
    // behind by fewer frames gets every one of them, late, with its own time.
    static constexpr int64_t kQueuedFrames = 4;

    explicit VirtualCamera(const VirtualCameraOptions& options);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return SourceFilter::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return SourceFilter::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return SourceFilter::Release(); }

    // The device's name.
    STDMETHOD(QueryVendorInfo)(LPWSTR* info) override;
    // A live source: paused, it has nothing to cue (VFW_S_CANT_CUE), so a graph does not wait for its frames.
    STDMETHOD(Pause)() override;
    STDMETHOD(GetState)(DWORD timeoutMs, FILTER_STATE* state) override;
    STDMETHOD_(ULONG, GetMiscFlags)() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    // Any thread: Brightness, Contrast, Hue and Saturation, manual only.
    STDMETHOD(GetRange)(LONG property, LONG* min, LONG* max, LONG* step, LONG* defaultValue, LONG* capsFlags) override;
    STDMETHOD(Set)(LONG property, LONG value, LONG flags) override;
    STDMETHOD(Get)(LONG property, LONG* value, LONG* flags) override;

    // Any thread: the "Video Proc Amp" page.
    STDMETHOD(GetPages)(CAUUID* pages) override;

    VirtualCameraPin* pin() const { return pin_; }
    // Any thread. Frames handed downstream since the filter was made.
    uint64_t framesDelivered() const;
    // Any thread. Frames lost because downstream fell behind by more than the queue holds.
    uint64_t framesSkipped() const;
    // Any thread. Waits until that many frames went downstream; false if they did not within the timeout.
    bool WaitForFrames(uint64_t count, std::chrono::milliseconds timeout) const;

protected:
    ~VirtualCamera() override;
    void* LookupInterface(REFIID riid) override;
    HRESULT OnThreadStart() override;
    HRESULT ProduceNext() override;
    void OnStopStreaming() override;

private:
    std::chrono::steady_clock::time_point Now() const;
    // Streaming thread. Waits for the deadline; false when streaming stops.
    bool WaitFor(std::chrono::steady_clock::time_point due);

    VirtualCameraPin* pin_;
    const bool paced_;
    const std::shared_ptr<SimulatedClock> clock_;
    TestPattern pattern_;
    // Guards delivered_ and skipped_: counted on the streaming thread, read and waited for on others.
    mutable std::mutex deliveredMutex_;
    mutable std::condition_variable deliveredChanged_;
    uint64_t delivered_ = 0;
    uint64_t skipped_ = 0;

    // Streaming thread: the clock of the current rate. Frame `baseFrame_` is due at `base_` with sample
    // time `baseTime_`; the ones after it follow every `duration_`.
    std::chrono::steady_clock::time_point base_;
    int64_t baseFrame_ = 0;
    REFERENCE_TIME baseTime_ = 0;
    REFERENCE_TIME duration_ = 0;
    int64_t frame_ = 0;
};

}  // namespace tarnelo

#endif
