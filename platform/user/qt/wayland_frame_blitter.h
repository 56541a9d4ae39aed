// Shows frames in a Wayland subsurface of the video window's top-level surface, straight from the memory they
// were converted or decoded into: the compositor maps each frame memory once (a shared-memory pool made from
// its memory file) and reads the picture from there, so the GUI thread neither copies nor paints, and the
// top-level window is not redrawn for every frame. A frame stays held until the compositor releases its
// buffer. GUI thread.
#ifndef TARNELO_PLATFORM_USER_QT_WAYLAND_FRAME_BLITTER_H
#define TARNELO_PLATFORM_USER_QT_WAYLAND_FRAME_BLITTER_H

#include <QPoint>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>

#include "user/video_surface.h"

class QWindow;
struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_shm_pool;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
struct wl_compositor;
struct wp_viewport;
struct wp_viewporter;

namespace tarnelo {

class WaylandFrameBlitter {
public:
    // Null unless the application is a Wayland client of a compositor that offers subsurfaces and scales
    // them (wp_viewporter).
    static std::unique_ptr<WaylandFrameBlitter> Make();
    ~WaylandFrameBlitter();
    WaylandFrameBlitter(const WaylandFrameBlitter&) = delete;
    WaylandFrameBlitter& operator=(const WaylandFrameBlitter&) = delete;

    enum class Put { Shown, Dropped, Unable };
    // Shows the part `source` of the frame (in frame pixels) stretched over `size`, with its top-left corner
    // at `at` in the top-level window's surface.
    // Dropped while the compositor still holds too many frames (a hidden or stalled window); Unable when the
    // frame's memory has no file the compositor could map, or the window has no surface yet.
    Put Show(QWindow* topLevel, QPoint at, QSize size, QRectF source, std::shared_ptr<const VideoFrame> frame);
    // Takes the picture away, so that what Qt paints under it shows again.
    void Hide();

private:
    WaylandFrameBlitter(wl_display* display, wl_event_queue* queue);
    struct Buffer {
        wl_shm_pool* pool = nullptr;
        wl_buffer* buffer = nullptr;
        std::weak_ptr<const FrameMemory> memory;
        size_t offset = 0;
        int width = 0, height = 0, stride = 0;
        std::shared_ptr<const VideoFrame> held;  // the frame the compositor may still read
    };
    static void Released(void* data, wl_buffer* buffer);
    // The compositor's buffer for the frame's memory and layout, made on first use; null without a file.
    Buffer* BufferFor(const VideoFrame& frame);
    // Makes the subsurface on `parent`, anew when the window's surface was replaced; false when it cannot.
    bool AttachTo(wl_surface* parent);
    void DestroySubsurface();
    void DestroyUnused();
    size_t Held() const;

    wl_display* const display_;
    wl_event_queue* const queue_;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wl_surface* parent_ = nullptr;  // the top-level window's, Qt's
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    wp_viewport* viewport_ = nullptr;
    QPoint at_{-1, -1};
    QSize size_;
    QRectF source_;
    bool shown_ = false;
    std::map<uint64_t, std::unique_ptr<Buffer>> buffers_;  // by memory id; a node's address is the listener's data

    friend struct WaylandRegistryListener;
};

}  // namespace tarnelo

#endif
