#include "user/qt/qt_video_widget.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include "user/preview_stats.h"
#include "user/video_surface.h"

namespace tarnelo {
namespace {

// A stretch by nearest pixels along one side, from `from` pixels to `to`: runs of consecutive source pixels
// that land on consecutive target pixels. A slight enlargement (the video window is a few pixels larger than
// the frame) has only a few runs, each of which is drawn as a plain blit.
struct Run {
    int target, source, length;
};
std::vector<Run> NearestRuns(int from, int to) {
    std::vector<Run> runs;
    for (int t = 0; t < to;) {
        const int s = static_cast<int>(static_cast<int64_t>(t) * from / to);
        int n = 1;
        while (t + n < to && static_cast<int64_t>(t + n) * from / to == s + n) ++n;
        runs.push_back({t, s, n});
        t += n;
    }
    return runs;
}

// Beyond this many runs a side, drawing them one by one would cost more than Qt's own scaling.
constexpr int kMostRuns = 64;

}  // namespace

QtVideoWidget::QtVideoWidget(QWidget* parent) : QWidget(parent), stats_(PreviewStats::FromEnvironment()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

QtVideoWidget::~QtVideoWidget() {
    // After this returns the streaming thread posts nothing more to this widget.
    if (surface_) surface_->SetListener(nullptr);
}

void QtVideoWidget::Attach(std::shared_ptr<VideoSurface> surface) {
    if (surface_) surface_->SetListener(nullptr);
    surface_ = std::move(surface);
    if (!surface_) return;
    // Only a flag of ours and a wake-up cross the threads: no memory of ours travels through Qt's queue, whose
    // locks a race checker cannot see.
    auto pending = wakePending_;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    surface_->SetListener([pending, dispatcher] {
        if (!pending->exchange(true) && dispatcher) dispatcher->wakeUp();
    });
    update();
}

void QtVideoWidget::TakeFrameWake() {
    // Painted and flushed now: update() would wait for the window's next update request, a timer of several
    // milliseconds on X11.
    if (wakePending_->exchange(false)) repaint();
}

void QtVideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::shared_ptr<const VideoFrame> frame = surface_ ? surface_->Latest() : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->stride < frame->width * 4 ||
        frame->size() < static_cast<size_t>(frame->stride) * frame->height) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A view of the renderer's pixels, not a copy; the frame stays alive until the paint ends. They are
    // already in the backing store's own format and row order, so drawing them is a blit (stretched over the
    // window as a video renderer draws, when the window is not the frame's size).
    const QImage image(frame->data(), frame->width, frame->height, frame->stride, QImage::Format_RGB32);
    const QSize from(frame->width, frame->height);
    if (size() == from) {
        painter.drawImage(0, 0, image);
    } else {
        if (stretchFrom_ != from || stretchTo_ != size()) {
            stretchFrom_ = from;
            stretchTo_ = size();
            pieces_.clear();
            if (width() >= from.width() && height() >= from.height() && width() - from.width() < kMostRuns &&
                height() - from.height() < kMostRuns) {
                for (const Run& r : NearestRuns(from.height(), height()))
                    for (const Run& c : NearestRuns(from.width(), width()))
                        pieces_.push_back({QPoint(c.target, r.target), QRect(c.source, r.source, c.length, r.length)});
            }
        }
        if (pieces_.empty()) {
            painter.drawImage(rect(), image);  // a large or shrinking stretch: Qt scales
        } else {
            for (const auto& [at, piece] : pieces_) painter.drawImage(at, image, piece);
        }
    }
    painter.end();
    ++drawn_;
    if (stats_) stats_->Painted(*frame);
}

}  // namespace tarnelo
