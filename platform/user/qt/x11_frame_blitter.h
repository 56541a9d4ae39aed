// Shows frames in a native X11 window straight from the memory they were converted or decoded into: the X
// server maps each frame memory once (MIT-SHM, by its memory file) and copies the picture from there, so the
// GUI thread copies nothing and, while the server keeps up, waits for nothing. A frame stays held until the
// server has answered a request sent after it, which it does only once it has read the frame. GUI thread.
#ifndef TARNELO_PLATFORM_USER_QT_X11_FRAME_BLITTER_H
#define TARNELO_PLATFORM_USER_QT_X11_FRAME_BLITTER_H

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "user/video_surface.h"

struct xcb_connection_t;

namespace tarnelo {

class X11FrameBlitter {
public:
    // Null unless the application shows on an X server that maps memory files (MIT-SHM 1.2) and whose
    // default visual takes the frames' 32-bit pixels as they are.
    static std::unique_ptr<X11FrameBlitter> Make();
    ~X11FrameBlitter();

    // Puts the frame's pieces (where each goes in the window, which part of the frame) into the window;
    // false when the frame could not be handed to the server. A frame whose memory the server cannot map is
    // copied into memory it can. Waits only while the server is two frames behind.
    bool Put(uint32_t window, std::shared_ptr<const VideoFrame> frame,
             const std::vector<std::pair<QPoint, QRect>>& pieces);
    void FillBlack(uint32_t window, const QRect& rect);
    // Memory of `bytes` that the server maps and is not reading, to put a picture made here (a copy, a
    // scaled frame); null without memory. Reused once the server has read it.
    std::shared_ptr<FrameMemory> Scratch(size_t bytes);

private:
    X11FrameBlitter(xcb_connection_t* connection, uint32_t gc, uint8_t depth);
    struct Segment {
        uint32_t id;
        std::weak_ptr<const FrameMemory> memory;
    };
    // The server's name for the frame's memory, mapped on first use; 0 when it has no memory file.
    uint32_t SegmentFor(const std::shared_ptr<const FrameMemory>& memory);
    void DetachDead();
    // Lets go of the frames the server has read; waits for the oldest while `most` or more are unread.
    void ForgetRead(size_t most);
    // The frame itself, or a copy of it in memory the server can map; null without memory.
    std::shared_ptr<const VideoFrame> Mappable(std::shared_ptr<const VideoFrame> frame);

    xcb_connection_t* const connection_;
    const uint32_t gc_;
    const uint8_t depth_;
    std::map<uint64_t, Segment> segments_;  // by memory id
    struct Unread {
        std::shared_ptr<const VideoFrame> frame;
        unsigned int answer;  // the request whose answer shows the frame read
    };
    std::deque<Unread> unread_;  // put, not known to be read by the server, oldest first
    std::vector<std::shared_ptr<FrameMemory>> scratch_;
    bool failing_ = false;
};

}  // namespace tarnelo

#endif
