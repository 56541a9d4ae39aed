#include "user/qt/x11_frame_blitter.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // polling for an answer without waiting

#include "log.h"

namespace tarnelo {
namespace {

// Frames put but not known to be read by the server. Two let the server lag a frame without holding up the
// GUI thread, and a stalled server holds no more than two of the renderer's frames.
constexpr size_t kMostUnread = 2;

// Whether pixels at this depth are 32-bit words with red, green and blue in the bytes the frames have them.
bool TakesOurPixels(xcb_connection_t* c, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwoBits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) thirtyTwoBits = f.data->bits_per_pixel == 32;
    if (!thirtyTwoBits) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != screen->root_depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                   v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<X11FrameBlitter> X11FrameBlitter::Make() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return nullptr;
    xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    const bool mapsFiles = version && (version->major_version > 1 || version->minor_version >= 2);
    std::free(version);
    if (!mapsFiles) return nullptr;
    // Qt's windows use the first screen's default visual.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen || !TakesOurPixels(c, screen)) return nullptr;

    // A server that cannot reach our memory (over the network, in another container) refuses the mapping:
    // try one before promising any.
    std::shared_ptr<FrameMemory> probe = FrameMemory::Make(64 * 1024);
    if (!probe || probe->fd() < 0) return nullptr;
    const int fd = dup(probe->fd());
    if (fd < 0) return nullptr;
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, seg, fd, 1));  // takes fd
    if (error) {
        std::free(error);
        TLOG_INFO("user", "qt: the X server cannot map our frames; the preview is copied to it");
        return nullptr;
    }
    xcb_shm_detach(c, seg);

    const uint32_t gc = xcb_generate_id(c);
    const uint32_t values[] = {screen->black_pixel, 0};
    xcb_create_gc(c, gc, screen->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    return std::unique_ptr<X11FrameBlitter>(new X11FrameBlitter(c, gc, screen->root_depth));
}

X11FrameBlitter::X11FrameBlitter(xcb_connection_t* connection, uint32_t gc, uint8_t depth)
    : connection_(connection), gc_(gc), depth_(depth) {}

X11FrameBlitter::~X11FrameBlitter() {
    ForgetRead(1);  // the frames' memory may go once the server has read them
    for (const auto& [id, segment] : segments_) xcb_shm_detach(connection_, segment.id);
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

uint32_t X11FrameBlitter::SegmentFor(const std::shared_ptr<const FrameMemory>& memory) {
    if (!memory || memory->fd() < 0) return 0;
    auto found = segments_.find(memory->id());
    if (found != segments_.end()) return found->second.id;
    const int fd = dup(memory->fd());  // the connection closes what it sends
    if (fd < 0) return 0;
    const xcb_shm_seg_t seg = xcb_generate_id(connection_);
    xcb_shm_attach_fd(connection_, seg, fd, 1);
    segments_.emplace(memory->id(), Segment{seg, memory});
    return seg;
}

void X11FrameBlitter::DetachDead() {
    for (auto it = segments_.begin(); it != segments_.end();) {
        if (it->second.memory.expired()) {
            xcb_shm_detach(connection_, it->second.id);
            it = segments_.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<FrameMemory> X11FrameBlitter::Scratch(size_t bytes) {
    // Held only here: neither unread nor shown by a caller any more.
    for (auto& memory : scratch_)
        if (memory.use_count() == 1 && memory->size() == bytes) return memory;
    std::shared_ptr<FrameMemory> made = FrameMemory::Make(bytes);
    if (!made || made->fd() < 0) return nullptr;
    // Room for the one being filled and those the server may still read; a new size replaces an idle one.
    auto idle = std::find_if(scratch_.begin(), scratch_.end(), [](const auto& m) { return m.use_count() == 1; });
    if (idle != scratch_.end()) {
        *idle = made;
    } else if (scratch_.size() < kMostUnread + 1) {
        scratch_.push_back(made);
    }
    return made;
}

std::shared_ptr<const VideoFrame> X11FrameBlitter::Mappable(std::shared_ptr<const VideoFrame> frame) {
    if (frame->memory && frame->memory->fd() >= 0) return frame;
    const size_t bytes = static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height);
    std::shared_ptr<FrameMemory> memory = Scratch(bytes);
    if (!memory) return nullptr;
    std::memcpy(memory->data(), frame->data(), bytes);
    auto copy = std::make_shared<VideoFrame>();
    copy->LieIn(std::move(memory));
    copy->width = frame->width;
    copy->height = frame->height;
    copy->stride = frame->stride;
    return copy;
}

void X11FrameBlitter::ForgetRead(size_t most) {
    while (!unread_.empty()) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (unread_.size() >= most) {
            answer = xcb_wait_for_reply(connection_, unread_.front().answer, &error);
        } else if (!xcb_poll_for_reply(connection_, unread_.front().answer, &answer, &error)) {
            return;
        }
        std::free(answer);
        std::free(error);
        unread_.pop_front();
    }
}

bool X11FrameBlitter::Put(uint32_t window, std::shared_ptr<const VideoFrame> frame,
                          const std::vector<std::pair<QPoint, QRect>>& pieces) {
    ForgetRead(kMostUnread);
    DetachDead();
    std::shared_ptr<const VideoFrame> shown = Mappable(std::move(frame));
    const uint32_t seg = shown ? SegmentFor(shown->memory) : 0;
    const ptrdiff_t offset = shown ? shown->data() - shown->memory->data() : -1;
    if (!seg || offset < 0 || shown->stride % 4 ||
        static_cast<size_t>(offset) + static_cast<size_t>(shown->stride) * shown->height > shown->memory->size()) {
        // Once per spell of failures, not 30 times a second.
        if (!failing_)
            TLOG_WARNING("user",
                         "qt: frames cannot be handed to the X server; the video window keeps its last picture");
        failing_ = true;
        return false;
    }
    failing_ = false;
    for (const auto& [at, from] : pieces) {
        xcb_shm_put_image(
            connection_, window, gc_, static_cast<uint16_t>(shown->stride / 4), static_cast<uint16_t>(shown->height),
            static_cast<uint16_t>(from.x()), static_cast<uint16_t>(from.y()), static_cast<uint16_t>(from.width()),
            static_cast<uint16_t>(from.height()), static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), depth_,
            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, static_cast<uint32_t>(offset));
    }
    // The server answers requests in order, so this answer comes once it has read the pieces.
    unread_.push_back({std::move(shown), xcb_get_input_focus(connection_).sequence});
    xcb_flush(connection_);
    return true;
}

void X11FrameBlitter::FillBlack(uint32_t window, const QRect& rect) {
    const xcb_rectangle_t r{static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                            static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height())};
    xcb_poly_fill_rectangle(connection_, window, gc_, 1, &r);
    xcb_flush(connection_);
}

}  // namespace tarnelo
