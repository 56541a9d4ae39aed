// A camera's output pin "Capture" (PIN_CATEGORY_CAPTURE), the same for every camera: its table of modes,
// which types it connects with (the current mode first, the others after it, or the one set by SetFormat
// alone), IAMStreamConfig over the modes and the "Stream Format" page. Each camera says through the hooks
// below how a mode and a frame duration reach its source, and what else it refuses.
#ifndef TARNELO_PLATFORM_DEVICES_CAMERA_CAPTURE_PIN_H
#define TARNELO_PLATFORM_DEVICES_CAMERA_CAPTURE_PIN_H

#include <mutex>
#include <string>
#include <vector>

#include <dshow.h>
#include <ocidl.h>

#include "dshow/base/base_output_pin.h"
#include "media/frame_format.h"

namespace tarnelo {

// A frame a camera streams and the frame durations it allows with it, fastest to slowest (both 0: the camera
// does not say).
struct CaptureMode {
    FrameFormat frame;
    REFERENCE_TIME fastest = 0;
    REFERENCE_TIME slowest = 0;
};

class CameraCapturePin : public BaseOutputPin, public IAMStreamConfig, public ISpecifyPropertyPages {
public:
    // What the pin starts with.
    struct Start {
        size_t mode = 0;  // index into the modes
        REFERENCE_TIME duration = 0;
        bool formatSet = false;        // offers that mode alone, as after SetFormat
        bool durationSettable = true;  // false: the camera keeps the only duration it has
    };

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BaseOutputPin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BaseOutputPin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BaseOutputPin::Release(); }

    // Any thread. A frame duration of 0 keeps the current one; another goes to the camera (ApplyDuration),
    // also while it streams if the camera can. A new size or pixel format needs the filter stopped and, when
    // connected, the downstream pin's consent; the pin then connects again with it, and when that fails, with
    // the format and connection it had.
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
    REFERENCE_TIME CurrentDuration() const;

protected:
    // modes: not empty; start.mode one of them.
    CameraCapturePin(BaseFilter& filter, std::vector<CaptureMode> modes, const Start& start);

    const std::vector<CaptureMode>& modes() const { return modes_; }
    bool durationSettable() const { return durationSettable_; }
    // Any thread: the current mode's index and its frame duration.
    void CurrentSetting(size_t* mode, REFERENCE_TIME* duration) const;
    // Any thread: the duration the camera settled on for the current mode.
    void SettleDuration(REFERENCE_TIME duration);

    void* LookupInterface(REFIID riid) override;
    HRESULT OnConnected() override;
    // A compressed frame fills only the start of a buffer sized for the worst case (at 3840x3104 MJPEG about
    // 0.3 of 34 MiB): its pages are had as they are written, not all when the buffer is made.
    FrameMemory::Pages BufferPages() const override;

    // --- what each camera does its own way ---
    // Who the pin is in log lines.
    virtual std::string Describe() const = 0;
    // Whether the camera takes one of its modes in this layout at this duration (never 0).
    virtual bool Takes(const FrameFormat& frame, REFERENCE_TIME duration) const { return true; }
    // The duration a mode is offered at among the capabilities and after the current mode.
    virtual REFERENCE_TIME OfferedDuration(const CaptureMode& mode, REFERENCE_TIME current) const { return current; }
    // Graph thread, filter stopped: puts a new mode on the source; false when the source refuses it, with
    // `previous` put back.
    virtual bool ApplyMode(size_t mode, size_t previous) { return true; }
    // Any thread: puts a new duration on the source; *settled is the one it took.
    virtual HRESULT ApplyDuration(REFERENCE_TIME wanted, REFERENCE_TIME* settled) {
        *settled = wanted;
        return S_OK;
    }

private:
    struct Setting {
        size_t mode;
        REFERENCE_TIME duration;
        bool formatSet;
    };

    MediaType TypeOf(size_t mode, REFERENCE_TIME duration) const;
    // With mutex_ held. The mode a type asks for and its duration (0 in the type: the current one).
    HRESULT Validate(const AM_MEDIA_TYPE& type, size_t* mode, REFERENCE_TIME* duration) const;
    HRESULT SetDuration(REFERENCE_TIME wanted);
    // Breaks the connection to `to` and makes it again with `type`.
    HRESULT Reconnect(IPin* to, const MediaType& type);

    const std::vector<CaptureMode> modes_;
    const bool durationSettable_;
    // Guards what follows: the format is set on the program's thread, read on the streaming thread.
    mutable std::mutex mutex_;
    Setting setting_;
};

}  // namespace tarnelo

#endif
