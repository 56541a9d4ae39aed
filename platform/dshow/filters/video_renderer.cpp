/*
 * Implements the video renderer's window control and its frame path. The IVideoWindow setters
 * store style, visibility and position even while no window exists, so the window that put_Owner
 * makes starts with them. Render turns each sample into a VideoFrame: it either wraps a sample
 * that already arrives top-down RGB32 or converts the sample into a pooled frame. It then stores
 * the frame as latest_ under mutex_ and publishes it to the window's surface. Pooled frames go
 * back to FramePool when their last holder releases them, and OnActive fills that pool before
 * streaming begins.
 */
#include "dshow/filters/video_renderer.h"

#include <cstring>

#include <windows.h>

#include "dshow/base/media_sample.h"
#include "dshow/filters/video_format.h"
#include "log.h"

namespace tarnelo {

namespace {

// A child window that does not draw over its siblings; put_WindowStyle replaces this style.
constexpr LONG kDefaultStyle = WS_CHILD | WS_CLIPSIBLINGS;
constexpr const WCHAR* kWindowClass = u"TarneloVideoWindow";
// Frames kept for reuse: the one being filled, the latest, one the window system may still be reading (or a
// presenter drawing), and one more for a paint that ends late, so that a running stream allocates none.
constexpr size_t kReusedFrames = 4;

LRESULT CALLBACK VideoWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterVideoWindowClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = VideoWindowProc;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when already registered
}

}  // namespace

VideoRenderer::VideoRenderer()
    : SinkFilter(CLSID_VideoRenderer), style_(kDefaultStyle), pool_(std::make_shared<FramePool>()) {}

VideoRenderer::~VideoRenderer() { DestroyVideoWindow(); }

void* VideoRenderer::LookupInterface(REFIID riid) {
    // Hands out IVideoWindow as this object and passes every other interface to the sink filter.
    if (riid == IID_IVideoWindow) return static_cast<IVideoWindow*>(this);
    return SinkFilter::LookupInterface(riid);
}

void VideoRenderer::DestroyVideoWindow() {
    if (!window_) return;
    {
        // surface_ is cleared under the lock first. Render copies surface_ under that same lock,
        // so no later frame goes to the surface of a window that is being destroyed.
        std::lock_guard lock(mutex_);
        surface_ = nullptr;
    }
    DestroyWindow(window_);
    window_ = nullptr;
}

HRESULT VideoRenderer::put_Owner(OAHWND owner) {
    HWND parent = reinterpret_cast<HWND>(owner);
    // A null owner destroys the window and forgets the owner; the stored style, visibility and
    // position are kept for the next owner.
    if (!parent) {
        DestroyVideoWindow();
        owner_ = nullptr;
        return S_OK;
    }
    if (!IsWindow(parent)) return E_INVALIDARG;
    // An existing window is only moved to the new parent, and its surface stays.
    if (window_) {
        if (!SetParent(window_, parent)) return E_FAIL;
    } else {
        RegisterVideoWindowClass();
        window_ = CreateWindowExW(0, kWindowClass, u"Video Renderer",
                                  static_cast<DWORD>(style_) | (visible_ ? WS_VISIBLE : 0), position_.left,
                                  position_.top, position_.right - position_.left, position_.bottom - position_.top,
                                  parent, nullptr, nullptr, nullptr);
        if (!window_) {
            TLOG_ERROR("dshow", "could not create the video window");
            return E_FAIL;
        }
        // A new window's surface gets the latest frame at once, so it shows a picture before the
        // next frame arrives.
        std::shared_ptr<VideoSurface> surface = VideoSurfaceFor(window_);
        std::lock_guard lock(mutex_);
        surface_ = surface;
        if (surface_ && latest_) surface_->Publish(latest_);
    }
    owner_ = parent;
    return S_OK;
}

HRESULT VideoRenderer::get_Owner(OAHWND* owner) {
    if (!owner) return E_POINTER;
    *owner = reinterpret_cast<OAHWND>(owner_);
    return S_OK;
}

HRESULT VideoRenderer::put_WindowStyle(LONG style) {
    // Visibility goes through put_Visible.
    style_ = style & ~static_cast<LONG>(WS_VISIBLE);
    if (window_)
        SetWindowLongPtrW(window_, GWL_STYLE,
                          static_cast<LONG_PTR>(static_cast<DWORD>(style_) | (visible_ ? WS_VISIBLE : 0)));
    return S_OK;
}

HRESULT VideoRenderer::get_WindowStyle(LONG* style) {
    if (!style) return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT VideoRenderer::put_Visible(LONG visible) {
    visible_ = visible != OAFALSE;
    if (window_) ShowWindow(window_, visible_ ? SW_SHOW : SW_HIDE);
    return S_OK;
}

HRESULT VideoRenderer::get_Visible(LONG* visible) {
    if (!visible) return E_POINTER;
    *visible = visible_ ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT VideoRenderer::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
    if (width < 0 || height < 0) return E_INVALIDARG;
    // Stored as a RECT so that a window made later uses it: (10, 20, 320, 240) becomes {10, 20,
    // 330, 260}.
    position_ = RECT{left, top, left + width, top + height};
    if (window_) SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT VideoRenderer::GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = position_.left;
    *top = position_.top;
    *width = position_.right - position_.left;
    *height = position_.bottom - position_.top;
    return S_OK;
}

HRESULT VideoRenderer::SetWindowForeground(LONG) {
    if (!window_) return VFW_E_NOT_CONNECTED;
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return S_OK;
}

namespace {
// What the window system blits without converting: 32-bit, top-down, at the frame's size.
FrameFormat ShownFormat(const FrameFormat& in) { return {PixelFormat::Rgb32, in.width, in.height, false}; }
// Frames that arrive already shown as they are (a decoder that decoded straight into that layout).
bool ArrivesShown(const FrameFormat& in) { return in.pixels == PixelFormat::Rgb32 && !in.bottomUp; }
}  // namespace

HRESULT VideoRenderer::CheckInputType(const AM_MEDIA_TYPE& type) {
    FrameFormat in;
    // Compressed types are refused. An uncompressed type is taken only when the converter can turn
    // it into the shown top-down 32-bit layout.
    if (!ReadVideoFormat(type, &in) || IsCompressed(in.pixels)) return VFW_E_TYPE_NOT_ACCEPTED;
    return FrameConverter::CanConvert(in, ShownFormat(in)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

struct VideoRenderer::FramePool {
    std::mutex mutex;
    std::vector<std::unique_ptr<VideoFrame>> free;

    // A frame whose picture lies in frame memory of `bytes`, the picture borrowed from it.
    static bool Furnish(VideoFrame& frame, size_t bytes) {
        // Memory is reused only at exactly the size asked for; any other size gets fresh memory,
        // and a failed allocation leaves the frame as it was.
        if (frame.memory && frame.memory->size() == bytes) return true;
        std::shared_ptr<FrameMemory> memory = FrameMemory::Make(bytes);
        if (!memory) return false;
        frame.LieIn(std::move(memory));
        return true;
    }

    // Graph thread, before streaming. Every reused frame made and its pixels written, at `bytes`.
    static void Fill(const std::shared_ptr<FramePool>& pool, size_t bytes) {
        std::lock_guard lock(pool->mutex);
        while (pool->free.size() < kReusedFrames) pool->free.push_back(std::make_unique<VideoFrame>());
        for (auto& frame : pool->free) Furnish(*frame, bytes);
    }

    // Any thread. A frame of `bytes` to fill, handed out so that it returns here when released (latest reader
    // last); null without memory.
    static std::shared_ptr<VideoFrame> Take(const std::shared_ptr<FramePool>& pool, size_t bytes) {
        std::unique_ptr<VideoFrame> frame;
        {
            std::lock_guard lock(pool->mutex);
            if (!pool->free.empty()) {
                frame = std::move(pool->free.back());
                pool->free.pop_back();
            }
        }
        // An empty pool falls back to a new frame, so Take never waits for a frame to come back.
        if (!frame) frame = std::make_unique<VideoFrame>();
        if (!Furnish(*frame, bytes)) return nullptr;
        // The deleter holds pool, so the pool outlives the renderer while frames are still out. A
        // returning frame is kept only while the pool holds fewer than kReusedFrames. Otherwise
        // back frees the frame after the lock is released, because back is declared first and so
        // destroyed last.
        return std::shared_ptr<VideoFrame>(frame.release(), [pool](VideoFrame* f) {
            std::unique_ptr<VideoFrame> back(f);
            std::lock_guard lock(pool->mutex);
            if (pool->free.size() < kReusedFrames) pool->free.push_back(std::move(back));
        });
    }
};

HRESULT VideoRenderer::OnActive() {
    FrameFormat in;
    // Only converted frames come from the pool, since frames that arrive shown wrap their own
    // sample. The size here matches what Render's Take asks for, so Furnish finds each frame
    // ready.
    if (input()->IsConnected() && ReadVideoFormat(input()->mediaType().get(), &in) && !ArrivesShown(in))
        FramePool::Fill(pool_, FrameSize(ShownFormat(in)));
    return SinkFilter::OnActive();
}

HRESULT VideoRenderer::Render(IMediaSample* sample) {
    FrameFormat in;
    BYTE* data = nullptr;
    if (!ReadVideoFormat(input()->mediaType().get(), &in) || sample->GetPointer(&data) != S_OK || !data)
        return E_POINTER;
    const long length = sample->GetActualDataLength();
    // A frame shorter than its format says is dropped with S_OK, so the stream goes on.
    if (length < 0 || static_cast<size_t>(length) < FrameSize(in)) {
        TLOG_WARNING("dshow", "video renderer: short frame (%ld of %zu bytes) dropped", length, FrameSize(in));
        return S_OK;
    }
    const FrameFormat shown = ShownFormat(in);
    std::shared_ptr<VideoFrame> frame;
    if (ArrivesShown(in)) {
        // No copy: the frame holds the sample it came in (its allocator makes another for the next).
        frame = std::make_shared<VideoFrame>();
        // The captured ComPtr in the no-op deleter keeps the sample alive until the last holder of
        // the frame lets go.
        frame->borrowed =
            std::shared_ptr<const uint8_t>(data, [held = ComPtr<IMediaSample>(sample)](const uint8_t*) {});
        frame->memory = MediaSample::MemoryOf(sample);
    } else {
        frame = FramePool::Take(pool_, FrameSize(shown));
        if (!frame) return E_OUTOFMEMORY;
        // The one conversion on the way to the screen; the presenter only blits the result.
        if (!converter_.Convert(in, data, static_cast<size_t>(length), shown, frame->memory->data())) return S_OK;
    }
    // Frames dropped above, whether short or failing conversion, take no sequence number, so the
    // numbers run without gaps.
    frame->sequence = ++sequence_;
    frame->width = in.width;
    frame->height = in.height;
    frame->stride = RowBytes(shown.pixels, shown.width);
    frame->origin = MediaSample::OriginOf(sample);
    const REFERENCE_TIME duration = input()->mediaType().videoInfo()->AvgTimePerFrame;
    // Counts from time 0, and is -1 when the type gives no frame duration or the sample has no
    // time.
    frame->sourceFrame = duration > 0 ? FrameNumberOf(sample, 0, duration) : -1;

    std::shared_ptr<VideoSurface> surface;
    {
        std::lock_guard lock(mutex_);
        latest_ = frame;
        surface = surface_;
    }
    frameArrived_.notify_all();
    if (surface) surface->Publish(std::move(frame));
    return S_OK;
}

std::shared_ptr<const VideoFrame> VideoRenderer::LatestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

bool VideoRenderer::WaitForFrame(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate asks only for some frame, so once any frame has arrived this returns true at
    // once rather than waiting for a newer one.
    return frameArrived_.wait_for(lock, timeout, [&] { return latest_ != nullptr; });
}

}  // namespace tarnelo
