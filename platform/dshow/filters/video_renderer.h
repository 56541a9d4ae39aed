// CLSID_VideoRenderer: takes uncompressed video (YUY2, I420, RGB24 or RGB32, either row order) and shows
// it in a child window of its owner. Receive never waits: it converts the frame once, straight into a reused
// top-down 32-bit picture that the window system blits as it is, and publishes that to the window's
// VideoSurface (latest wins); the presenter draws it on the GUI thread. The latest frame stays readable for
// tests.
//
// Threads: IVideoWindow on the GUI thread (it drives USER windows); Render on the streaming thread.
#ifndef TARNELO_DSHOW_CORE_FILTERS_VIDEO_RENDERER_H
#define TARNELO_DSHOW_CORE_FILTERS_VIDEO_RENDERER_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/base/sink_filter.h"
#include "media/frame_converter.h"
#include "user/video_surface.h"

namespace tarnelo {

class VideoRenderer final : public SinkFilter, public IVideoWindow {
public:
    VideoRenderer();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return SinkFilter::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return SinkFilter::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return SinkFilter::Release(); }

    // A non-null owner gets the video window as its child (made on first use, moved on later calls);
    // a null owner destroys it.
    STDMETHOD(put_Owner)(OAHWND owner) override;
    STDMETHOD(get_Owner)(OAHWND* owner) override;
    STDMETHOD(put_WindowStyle)(LONG style) override;
    STDMETHOD(get_WindowStyle)(LONG* style) override;
    STDMETHOD(put_Visible)(LONG visible) override;
    STDMETHOD(get_Visible)(LONG* visible) override;
    STDMETHOD(SetWindowPosition)(LONG left, LONG top, LONG width, LONG height) override;
    STDMETHOD(GetWindowPosition)(LONG* left, LONG* top, LONG* width, LONG* height) override;
    // Brings the video window to the top of its siblings.
    STDMETHOD(SetWindowForeground)(LONG focus) override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    HRESULT Render(IMediaSample* sample) override;
    bool RenderCanBlock() const override { return false; }

    // Any thread. The last frame received (null before the first), and the window (null without owner).
    std::shared_ptr<const VideoFrame> LatestFrame() const;
    // Any thread. False when no frame came within timeout.
    bool WaitForFrame(std::chrono::milliseconds timeout) const;
    HWND window() const { return window_; }

protected:
    void* LookupInterface(REFIID riid) override;
    // Fills the frames a running stream reuses before it starts, so that the streaming thread's first
    // frames take no fresh memory (whose first touch costs more than a frame period on a busy machine).
    HRESULT OnActive() override;

private:
    ~VideoRenderer() override;
    void DestroyVideoWindow();
    struct FramePool;

    // Window state: GUI thread.
    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    LONG style_;
    bool visible_ = false;
    RECT position_{0, 0, 0, 0};

    // Shared with the streaming thread: mutex_ guards what follows.
    mutable std::mutex mutex_;
    mutable std::condition_variable frameArrived_;
    std::shared_ptr<VideoSurface> surface_;
    std::shared_ptr<const VideoFrame> latest_;
    std::shared_ptr<FramePool> pool_;  // frames come back here when their last holder lets go
    uint64_t sequence_ = 0;

    // Streaming thread.
    FrameConverter converter_;
};

}  // namespace tarnelo

#endif
