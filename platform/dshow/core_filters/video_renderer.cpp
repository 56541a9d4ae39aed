/*
 * Shows RGB24 or RGB32 video: each sample is copied into a pooled frame, kept as the latest frame,
 * and published to the surface of a child window that exists only while IVideoWindow has an owner.
 * Style, visibility and position are stored even without a window; they are applied when the
 * window is created, or at once when it already exists. mutex_ guards surface_ and latest_, which
 * both Render on the streaming thread and the window calls touch. Frames return to a shared pool
 * when their last holder releases them.
 */
#include "dshow/core_filters/video_renderer.h"

#include <cstring>

#include <windows.h>

#include "dshow/base/media_sample.h"
#include "dshow/filters/video_format.h"
#include "log.h"

namespace tarnelo {

namespace {

constexpr LONG kDefaultStyle = WS_CHILD | WS_CLIPSIBLINGS;
constexpr const WCHAR* kWindowClass = u"TarneloVideoWindow";
// Frames kept for reuse: the one being filled, the latest, and one a presenter may still be drawing.
constexpr size_t kReusedFrames = 3;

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
    if (riid == IID_IVideoWindow) return static_cast<IVideoWindow*>(this);
    return SinkFilter::LookupInterface(riid);
}

void VideoRenderer::DestroyVideoWindow() {
    if (!window_) return;
    {
        // The surface is cleared under the lock before the window goes, so later Render calls find
        // no surface to publish to.
        std::lock_guard lock(mutex_);
        surface_ = nullptr;
    }
    DestroyWindow(window_);
    window_ = nullptr;
}

HRESULT VideoRenderer::put_Owner(OAHWND owner) {
    HWND parent = reinterpret_cast<HWND>(owner);
    // A null owner destroys the window and forgets the owner.
    if (!parent) {
        DestroyVideoWindow();
        owner_ = nullptr;
        return S_OK;
    }
    if (!IsWindow(parent)) return E_INVALIDARG;
    // An existing window is only reparented and keeps its surface.
    if (window_) {
        if (!SetParent(window_, parent)) return E_FAIL;
    } else {
        RegisterVideoWindowClass();
        // Created at the stored position; e.g. position {10,20,330,260} gives a 320x240 window at
        // (10,20), visible only if put_Visible last asked for it.
        window_ = CreateWindowExW(0, kWindowClass, u"Video Renderer",
                                  static_cast<DWORD>(style_) | (visible_ ? WS_VISIBLE : 0), position_.left,
                                  position_.top, position_.right - position_.left, position_.bottom - position_.top,
                                  parent, nullptr, nullptr, nullptr);
        if (!window_) {
            TLOG_ERROR("dshow", "could not create the video window");
            return E_FAIL;
        }
        std::shared_ptr<VideoSurface> surface = VideoSurfaceFor(window_);
        std::lock_guard lock(mutex_);
        surface_ = surface;
        // A frame rendered before the window existed is published now, so the new surface does not
        // start blank.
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
    // The stored style never holds WS_VISIBLE; the window's style gets it back from visible_.
    if (window_)
        SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(static_cast<DWORD>(style_) | (visible_ ? WS_VISIBLE : 0)));
    return S_OK;
}

HRESULT VideoRenderer::get_WindowStyle(LONG* style) {
    if (!style) return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT VideoRenderer::put_Visible(LONG visible) {
    // Any value other than OAFALSE counts as visible.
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
    // Stored as a RECT, so GetWindowPosition gets width and height back by subtraction.
    if (width < 0 || height < 0) return E_INVALIDARG;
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

HRESULT VideoRenderer::CheckInputType(const AM_MEDIA_TYPE& type) {
    if (type.majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    // Width must be positive; height may be negative (top-down rows) but not zero.
    if (type.subtype != MEDIASUBTYPE_RGB24 && type.subtype != MEDIASUBTYPE_RGB32) return VFW_E_TYPE_NOT_ACCEPTED;
    if (type.formattype != FORMAT_VideoInfo || type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    if (vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Holds frames for reuse; each handed-out frame's deleter keeps the pool alive through a
// shared_ptr, so frames can return even after the renderer is gone.
struct VideoRenderer::FramePool {
    std::mutex mutex;
    std::vector<std::unique_ptr<VideoFrame>> free;

    // Any thread. A frame to fill, handed out so that it returns here when released (latest reader last).
    static std::shared_ptr<VideoFrame> Take(const std::shared_ptr<FramePool>& pool) {
        std::unique_ptr<VideoFrame> frame;
        {
            std::lock_guard lock(pool->mutex);
            if (!pool->free.empty()) {
                frame = std::move(pool->free.back());
                pool->free.pop_back();
            }
        }
        // An empty pool yields a new frame.
        if (!frame) frame = std::make_unique<VideoFrame>();
        // The deleter puts the frame back while fewer than kReusedFrames wait in the pool;
        // otherwise the unique_ptr frees it.
        return std::shared_ptr<VideoFrame>(frame.release(), [pool](VideoFrame* f) {
            std::unique_ptr<VideoFrame> back(f);
            std::lock_guard lock(pool->mutex);
            if (pool->free.size() < kReusedFrames) pool->free.push_back(std::move(back));
        });
    }
};

HRESULT VideoRenderer::Render(IMediaSample* sample) {
    const VIDEOINFOHEADER* vih = input()->mediaType().videoInfo();
    BYTE* data = nullptr;
    if (!vih || sample->GetPointer(&data) != S_OK || !data) return E_POINTER;
    const int width = vih->bmiHeader.biWidth;
    // Height is made positive here; its sign is kept in topDown.
    const int height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    const int bytesPerPixel = input()->mediaType()->subtype == MEDIASUBTYPE_RGB32 ? 4 : 3;
    // Rows are padded to 4 bytes: width 101 at RGB24 is 303 bytes, so the stride is 304.
    const int stride = (width * bytesPerPixel + 3) & ~3;
    const size_t size = static_cast<size_t>(stride) * height;
    // A sample shorter than stride times height is dropped with S_OK, so streaming goes on.
    if (static_cast<size_t>(sample->GetActualDataLength()) < size) {
        TLOG_WARNING("dshow", "video renderer: short frame (%ld of %zu bytes) dropped", sample->GetActualDataLength(), size);
        return S_OK;
    }

    std::shared_ptr<VideoFrame> frame = FramePool::Take(pool_);
    frame->sequence = ++sequence_;
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
    frame->bytesPerPixel = bytesPerPixel;
    frame->topDown = vih->bmiHeader.biHeight < 0;
    frame->origin = MediaSample::OriginOf(sample);
    // A frame number is derived from the sample time only when the format gives a frame duration;
    // otherwise it is -1.
    frame->sourceFrame = vih->AvgTimePerFrame > 0 ? FrameNumberOf(sample, 0, vih->AvgTimePerFrame) : -1;
    // A reused frame keeps its vector's capacity, so same-size frames reuse the buffer without
    // reallocating.
    frame->pixels.resize(size);
    std::memcpy(frame->pixels.data(), data, size);

    std::shared_ptr<VideoSurface> surface;
    {
        // latest_ is set and the surface taken together under the lock; publishing runs outside
        // it.
        std::lock_guard lock(mutex_);
        latest_ = frame;
        surface = surface_;
    }
    if (surface) surface->Publish(std::move(frame));
    return S_OK;
}

// The caller shares ownership, so the frame stays valid after newer frames replace it.
std::shared_ptr<const VideoFrame> VideoRenderer::LatestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

}  // namespace tarnelo
