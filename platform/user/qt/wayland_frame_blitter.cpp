/*
 * Puts video frames on screen through a Wayland subsurface with a viewport, without copying them.
 * Make binds the compositor, subcompositor, shm and viewporter globals on a private event queue.
 * Show then attaches a subsurface to Qt's top-level surface and wraps each frame memory's file in
 * a cached shm pool and buffer. It commits the frame and keeps a reference to it until the
 * compositor's release arrives. The releases are dispatched only by Show itself, which reads them
 * from the private queue at the start of each call.
 */
#include "user/qt/wayland_frame_blitter.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <cstring>

#include <wayland-client.h>

#include <viewporter-client-protocol.h>  // generated from wayland-protocols

#include "log.h"

namespace tarnelo {

// Buffers the compositor has not released yet. One is shown; one more lets it release late without a frame
// being dropped. A window it does not show (hidden, on no output) releases nothing, and frames are then
// dropped here instead of piling up.
constexpr size_t kMostHeld = 3;

// Binds only the first global of each of the four interfaces. The compositor is accepted only at
// version 4 or higher and is bound at 4; the others are bound at version 1. As a friend, it writes
// straight into the blitter's private fields.
struct WaylandRegistryListener {
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<WaylandFrameBlitter*>(data);
        // Surfaces take damage in buffer pixels from version 4 on.
        if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !self->compositor_ && version >= 4)
            self->compositor_ =
                static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && !self->subcompositor_)
            self->subcompositor_ =
                static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
        else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_)
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && !self->viewporter_)
            self->viewporter_ =
                static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    }
    // Removed globals are ignored; the proxies already bound stay as they are.
    static void GlobalRemove(void*, wl_registry*, uint32_t) {}
};

namespace {

const wl_registry_listener kRegistryListener = {WaylandRegistryListener::Global, WaylandRegistryListener::GlobalRemove};

// Null without an application, without a window, or while Qt has not yet created a surface for the
// window; Show then answers Unable.
wl_surface* SurfaceOf(QWindow* window) {
    QPlatformNativeInterface* native = qGuiApp ? qGuiApp->platformNativeInterface() : nullptr;
    return native && window ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window)) : nullptr;
}

}  // namespace

// Any early return destroys the partly built blitter, whose destructor releases whatever globals
// were bound and then the queue.
std::unique_ptr<WaylandFrameBlitter> WaylandFrameBlitter::Make() {
    if (!qGuiApp || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
    QPlatformNativeInterface* native = qGuiApp->platformNativeInterface();
    auto* display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    if (!display) return nullptr;
    // Our own queue: the compositor's answers to us are dispatched here, on this thread, never by Qt.
    wl_event_queue* queue = wl_display_create_queue(display);
    if (!queue) return nullptr;
    std::unique_ptr<WaylandFrameBlitter> blitter(new WaylandFrameBlitter(display, queue));
    // A wrapper of the display, set to our queue, makes the registry it creates deliver its events
    // to our queue. The display proxy that Qt uses keeps its own queue.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!wrapped) return nullptr;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    if (!registry) return nullptr;
    wl_registry_add_listener(registry, &kRegistryListener, blitter.get());
    // The round trip on our queue runs Global for every advertised global, so the four pointers
    // are final when it returns. Destroying the registry afterwards leaves the bound globals
    // alive.
    const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
    wl_registry_destroy(registry);
    if (!answered || !blitter->compositor_ || !blitter->subcompositor_ || !blitter->shm_ || !blitter->viewporter_) {
        TLOG_INFO("user", "qt: the compositor offers no scaled subsurfaces; the preview is painted by Qt");
        return nullptr;
    }
    return blitter;
}

WaylandFrameBlitter::WaylandFrameBlitter(wl_display* display, wl_event_queue* queue)
    : display_(display), queue_(queue) {}

// Tears down in dependency order: the subsurface, then each buffer and its pool, then the globals.
// The flush sends the destroy requests before the queue they were made on goes away.
WaylandFrameBlitter::~WaylandFrameBlitter() {
    DestroySubsurface();
    for (auto& [id, b] : buffers_) {
        wl_buffer_destroy(b->buffer);
        wl_shm_pool_destroy(b->pool);
    }
    if (viewporter_) wp_viewporter_destroy(viewporter_);
    if (shm_) wl_shm_destroy(shm_);
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (compositor_) wl_compositor_destroy(compositor_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
}

// data is the Buffer node registered in BufferFor. Dropping held releases the frame, and with it
// possibly its memory, so DestroyUnused can free the buffer later. This runs only inside the
// dispatch at the start of Show.
void WaylandFrameBlitter::Released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->held = nullptr; }

size_t WaylandFrameBlitter::Held() const {
    size_t held = 0;
    for (const auto& [id, b] : buffers_) held += b->held != nullptr;
    return held;
}

// Rejects a frame whose pixels do not lie inside its memory. For example, a 640x480 frame with a
// stride of 2560 at offset 0 needs 1,228,800 bytes. A cached buffer is reused only for an
// identical layout. A different layout replaces the buffer, unless the compositor still holds it.
WaylandFrameBlitter::Buffer* WaylandFrameBlitter::BufferFor(const VideoFrame& frame) {
    const std::shared_ptr<const FrameMemory>& memory = frame.memory;
    // A memory without a file descriptor cannot be shared with the compositor.
    if (!memory || memory->fd() < 0 || frame.data() < memory->data()) return nullptr;
    const size_t offset = static_cast<size_t>(frame.data() - memory->data());
    if (offset + static_cast<size_t>(frame.stride) * frame.height > memory->size()) return nullptr;
    auto found = buffers_.find(memory->id());
    if (found != buffers_.end()) {
        Buffer& b = *found->second;
        if (b.offset == offset && b.width == frame.width && b.height == frame.height && b.stride == frame.stride)
            return &b;
        if (b.held) return nullptr;  // the compositor still reads it as it was laid out
        wl_buffer_destroy(b.buffer);
        wl_shm_pool_destroy(b.pool);
        buffers_.erase(found);
    }
    static const wl_buffer_listener kBufferListener = {Released};
    auto b = std::make_unique<Buffer>();
    b->memory = memory;
    b->offset = offset;
    b->width = frame.width;
    b->height = frame.height;
    b->stride = frame.stride;
    // The pool takes its own mapping of the file; ours stays as it is.
    b->pool = wl_shm_create_pool(shm_, memory->fd(), static_cast<int32_t>(memory->size()));
    // XRGB8888 matches the four bytes per pixel that the stride check in the video widget
    // requires.
    b->buffer = wl_shm_pool_create_buffer(b->pool, static_cast<int32_t>(offset), frame.width, frame.height,
                                          frame.stride, WL_SHM_FORMAT_XRGB8888);
    // The node lives behind a unique_ptr, so this address stays valid after the move into the map.
    wl_buffer_add_listener(b->buffer, &kBufferListener, b.get());
    return buffers_.emplace(memory->id(), std::move(b)).first->second.get();
}

// A buffer is freed only once every owner of its memory has let go and the compositor is no longer
// holding its frame.
void WaylandFrameBlitter::DestroyUnused() {
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->second->memory.expired() && !it->second->held) {
            wl_buffer_destroy(it->second->buffer);
            wl_shm_pool_destroy(it->second->pool);
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
}

// The same parent with a live subsurface is reused. A new parent surface gets a new subsurface,
// made on our queue.
bool WaylandFrameBlitter::AttachTo(wl_surface* parent) {
    if (parent == parent_ && subsurface_) return true;
    DestroySubsurface();
    // Our own proxies, made on our queue; the parent stays Qt's.
    surface_ = wl_compositor_create_surface(compositor_);
    if (!surface_) return false;
    subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, surface_, parent);
    if (!subsurface_) {
        DestroySubsurface();
        return false;
    }
    viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
    if (!viewport_) {
        DestroySubsurface();
        return false;
    }
    // Frames show as they are committed, not with the window's next redraw.
    wl_subsurface_set_desync(subsurface_);
    parent_ = parent;
    // These are reset so that the next Show sends the new viewport its destination and source,
    // since both must be non-empty there. The position is sent too, unless it is exactly (-1,-1).
    at_ = QPoint(-1, -1);
    size_ = QSize();
    source_ = QRectF();
    return true;
}

// The viewport goes before its surface. Clearing shown_ makes a later Hide do nothing, and the
// cached buffers stay for reuse.
void WaylandFrameBlitter::DestroySubsurface() {
    if (viewport_) wp_viewport_destroy(viewport_);
    viewport_ = nullptr;
    if (subsurface_) wl_subsurface_destroy(subsurface_);
    if (surface_) wl_surface_destroy(surface_);
    subsurface_ = nullptr;
    surface_ = nullptr;
    parent_ = nullptr;
    shown_ = false;
}

WaylandFrameBlitter::Put WaylandFrameBlitter::Show(QWindow* topLevel, QPoint at, QSize size, QRectF source,
                                                   std::shared_ptr<const VideoFrame> frame) {
    // Releases are read first, so that Held and DestroyUnused see the compositor's current state.
    wl_display_dispatch_queue_pending(display_, queue_);  // releases
    DestroyUnused();
    // The source must lie inside the frame. For a 640x480 frame, (0,0,640,480) passes and
    // (0,0,641,480) gives Unable.
    if (!frame || size.isEmpty() || source.isEmpty() || !QRectF(0, 0, frame->width, frame->height).contains(source))
        return Put::Unable;
    // With three frames held, new frames are dropped before the surface is touched, until releases
    // come in.
    if (Held() >= kMostHeld) return Put::Dropped;
    wl_surface* parent = SurfaceOf(topLevel);
    if (!parent || !AttachTo(parent)) return Put::Unable;
    Buffer* b = BufferFor(*frame);
    if (!b) return Put::Unable;
    if (at != at_) {
        // Takes effect with the window's next commit, which a move or resize of the video window brings.
        wl_subsurface_set_position(subsurface_, at.x(), at.y());
        at_ = at;
    }
    if (size != size_) {
        wp_viewport_set_destination(viewport_, size.width(), size.height());
        size_ = size;
    }
    if (source != source_) {
        wp_viewport_set_source(viewport_, wl_fixed_from_double(source.x()), wl_fixed_from_double(source.y()),
                               wl_fixed_from_double(source.width()), wl_fixed_from_double(source.height()));
        source_ = source;
    }
    wl_surface_attach(surface_, b->buffer, 0, 0);
    // Damage is given in buffer pixels, which is why the compositor was bound at version 4. The
    // whole frame is marked as changed.
    wl_surface_damage_buffer(surface_, 0, 0, frame->width, frame->height);
    wl_surface_commit(surface_);
    // The frame stays alive until Released clears it, because the compositor may still read its
    // memory.
    b->held = std::move(frame);
    shown_ = true;
    // The flush sends the commit now instead of leaving it in the client's outgoing buffer.
    wl_display_flush(display_);
    return Put::Shown;
}

// Attaching no buffer and committing removes the picture. The old buffer's release is handled by a
// later Show.
void WaylandFrameBlitter::Hide() {
    if (!shown_ || !surface_) return;
    wl_surface_attach(surface_, nullptr, 0, 0);
    wl_surface_commit(surface_);
    shown_ = false;
    wl_display_flush(display_);
}

}  // namespace tarnelo
