// A child window drawn by the Qt presenter: the latest frame of its video surface, if it has one,
// stretched over the window as a video renderer draws; nothing otherwise. GUI thread.
#ifndef TARNELO_PLATFORM_USER_QT_VIDEO_WIDGET_H
#define TARNELO_PLATFORM_USER_QT_VIDEO_WIDGET_H

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tarnelo {

class PreviewStats;
class VideoSurface;
class WaylandFrameBlitter;
class X11FrameBlitter;
struct VideoFrame;

class QtVideoWidget : public QWidget {
public:
    explicit QtVideoWidget(QWidget* parent);
    ~QtVideoWidget() override;

    // The surface's listener raises a flag and wakes the GUI thread from the streaming thread, once until
    // the flag is taken; the paint that follows takes whatever frame is latest by then.
    void Attach(std::shared_ptr<VideoSurface> surface);
    // GUI thread, after each wake-up: a raised flag schedules a paint.
    void TakeFrameWake();
    uint64_t framesDrawn() const { return drawn_; }
    // True when frames go to the X server as they are, not through Qt's painter.
    bool showsFramesItself() const { return blitter_ != nullptr; }

    // Null while the widget shows frames on X11 by itself, not through Qt's painter.
    QPaintEngine* paintEngine() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Where each piece of a frame of this size goes in the window, as plain blits (one, the whole frame, when
    // the window is its size); empty when the stretch is too large (or a shrink) for that.
    const std::vector<std::pair<QPoint, QRect>>& PiecesFor(QSize frame);
    // The frame stretched over the whole window by Qt, in memory the X server maps; null without memory.
    std::shared_ptr<const VideoFrame> Scaled(const VideoFrame& frame) const;
    bool Valid(const VideoFrame* frame) const;
    // Hands the latest frame (or black) to the X server.
    void Blit();
    // Hands the latest frame to the Wayland compositor as it is; false when Qt is to paint it.
    bool ShownOnWayland();

    std::shared_ptr<VideoSurface> surface_;
    std::shared_ptr<std::atomic<bool>> wakePending_ = std::make_shared<std::atomic<bool>>(false);
    uint64_t drawn_ = 0;
    std::unique_ptr<PreviewStats> stats_;
    // A frame stretched over a slightly larger window, as plain blits: where each piece of the frame goes.
    QSize stretchFrom_, stretchTo_;
    std::vector<std::pair<QPoint, QRect>> pieces_;
    std::unique_ptr<X11FrameBlitter> blitter_;      // on X11 with shared memory: frames go to the server as they are
    std::unique_ptr<WaylandFrameBlitter> wayland_;  // on Wayland with subsurfaces: frames go to the compositor
};

}  // namespace tarnelo

#endif
