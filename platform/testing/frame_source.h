// The tests' source with a streaming thread of its own: it offers its types in order and makes numbered
// frames (every byte the frame's number), on a capture pin and, if asked, a preview pin too. As a stand-in
// for a camera it can offer a stream configuration that fails in chosen ways, and be made unable to start.
#ifndef TARNELO_TESTING_FRAME_SOURCE_H
#define TARNELO_TESTING_FRAME_SOURCE_H

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "dshow/base/source_filter.h"

namespace tarnelo::testing {

// The capture pin's IAMStreamConfig: GetFormat works (None), is not there, or fails.
enum class StreamConfigFault { None, NotOffered, NoFormat };

struct FrameSourceOptions {
    std::vector<MediaType> types{};  // offered in this order
    int frames = -1;                 // then the stream ends; -1: until stopped
    bool previewPin = false;
    StreamConfigFault streamConfig = StreamConfigFault::NotOffered;
    // The real time between frames; zero: as fast as downstream takes them.
    std::chrono::nanoseconds period{0};
    // Whether each frame carries its stream time (stop one unit later) or no time at all.
    bool timed = true;

    // A camera as the program meets it: one RGB24 mode at 30 fps, frames every 10 ms. Untimed, so that a
    // recording numbers its frames as they come, not by a pace that is not the mode's rate.
    static FrameSourceOptions Camera(LONG width, LONG height, StreamConfigFault streamConfig);
};

class FrameSource final : public SourceFilter {
public:
    class Pin;
    explicit FrameSource(FrameSourceOptions options);

    Pin* capture() const { return capture_; }
    Pin* preview() const { return preview_; }
    // Frames made so far.
    int produced() const;
    // From now on every start fails (VFW_E_RUNTIME_ERROR), as with a camera taken by another program.
    void SetCannotStart(bool cannotStart) { cannotStart_ = cannotStart; }

protected:
    HRESULT OnActive() override;
    HRESULT ProduceNext() override;

private:
    const FrameSourceOptions options_;
    Pin* capture_ = nullptr;
    Pin* preview_ = nullptr;
    std::atomic<bool> cannotStart_{false};
    mutable std::mutex mutex_;  // guards produced_: the streaming thread counts, the test reads
    int produced_ = 0;
};

class FrameSource::Pin final : public BaseOutputPin, public IAMStreamConfig {
public:
    Pin(BaseFilter& filter, FrameSource& owner, std::u16string name, REFGUID category);

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return BaseOutputPin::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return BaseOutputPin::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return BaseOutputPin::Release(); }

    // The connected type, else the first offered.
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) override;
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHOD(GetNumberOfCapabilities)(int*, int*) override { return E_NOTIMPL; }
    STDMETHOD(GetStreamCaps)(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool GetMediaType(int index, MediaType* type) override;

protected:
    void* LookupInterface(REFIID riid) override;

private:
    FrameSource& owner_;
};

}  // namespace tarnelo::testing

#endif
