#include "user/qt/qt_video_widget.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include "user/preview_stats.h"
#include "user/qt/x11_frame_blitter.h"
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
    // A window of its own that the X server fills straight from the frames, bypassing Qt's backing store
    // (a copy of every frame and a round trip to the server before each flush).
    blitter_ = X11FrameBlitter::Make();
    if (blitter_) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
}

QtVideoWidget::~QtVideoWidget() {
    // After this returns the streaming thread posts nothing more to this widget.
    if (surface_) surface_->SetListener(nullptr);
}

QPaintEngine* QtVideoWidget::paintEngine() const { return blitter_ ? nullptr : QWidget::paintEngine(); }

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
    if (!wakePending_->exchange(false)) return;
    // Shown now: update() would wait for the window's next update request, a timer of several milliseconds on
    // X11. The server's own window needs no paint event from Qt at all.
    if (!blitter_) {
        repaint();
    } else if (isVisible()) {
        Blit();
    }
}

bool QtVideoWidget::Valid(const VideoFrame* frame) const {
    return frame && frame->width > 0 && frame->height > 0 && frame->stride >= frame->width * 4 &&
           frame->size() >= static_cast<size_t>(frame->stride) * frame->height;
}

const std::vector<std::pair<QPoint, QRect>>& QtVideoWidget::PiecesFor(QSize from) {
    if (stretchFrom_ == from && stretchTo_ == size()) return pieces_;
    stretchFrom_ = from;
    stretchTo_ = size();
    pieces_.clear();
    if (width() >= from.width() && height() >= from.height() && width() - from.width() < kMostRuns &&
        height() - from.height() < kMostRuns) {
        for (const Run& r : NearestRuns(from.height(), height()))
            for (const Run& c : NearestRuns(from.width(), width()))
                pieces_.push_back({QPoint(c.target, r.target), QRect(c.source, r.source, c.length, r.length)});
    }
    return pieces_;
}

std::shared_ptr<const VideoFrame> QtVideoWidget::Scaled(const VideoFrame& frame) const {
    auto scaled = std::make_shared<VideoFrame>();
    scaled->width = width();
    scaled->height = height();
    scaled->stride = width() * 4;
    std::shared_ptr<FrameMemory> memory = blitter_->Scratch(static_cast<size_t>(scaled->stride) * scaled->height);
    if (!memory) return nullptr;
    scaled->LieIn(memory);
    QImage target(memory->data(), scaled->width, scaled->height, scaled->stride, QImage::Format_RGB32);
    QPainter painter(&target);
    painter.drawImage(target.rect(),
                      QImage(frame.data(), frame.width, frame.height, frame.stride, QImage::Format_RGB32));
    return scaled;
}

void QtVideoWidget::Blit() {
    std::shared_ptr<const VideoFrame> frame = surface_ ? surface_->Latest() : nullptr;
    const auto window = static_cast<uint32_t>(winId());
    if (!Valid(frame.get())) {
        blitter_->FillBlack(window, rect());
        return;
    }
    const auto& pieces = PiecesFor(QSize(frame->width, frame->height));
    bool put;
    if (!pieces.empty()) {
        put = blitter_->Put(window, frame, pieces);
    } else {
        // A large or shrinking stretch: Qt scales, into memory the server maps.
        std::shared_ptr<const VideoFrame> scaled = Scaled(*frame);
        put = scaled && blitter_->Put(window, scaled, {{QPoint(0, 0), rect()}});
    }
    if (!put) return;
    ++drawn_;
    if (stats_) stats_->Painted(*frame);
}

void QtVideoWidget::paintEvent(QPaintEvent*) {
    if (blitter_) {
        Blit();
        return;
    }
    QPainter painter(this);
    std::shared_ptr<const VideoFrame> frame = surface_ ? surface_->Latest() : nullptr;
    if (!Valid(frame.get())) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A view of the renderer's pixels, not a copy; the frame stays alive until the paint ends. They are
    // already in the backing store's own format and row order, so drawing them is a blit (stretched over the
    // window as a video renderer draws, when the window is not the frame's size).
    const QImage image(frame->data(), frame->width, frame->height, frame->stride, QImage::Format_RGB32);
    if (const auto& pieces = PiecesFor(QSize(frame->width, frame->height)); !pieces.empty()) {
        for (const auto& [at, piece] : pieces) painter.drawImage(at, image, piece);
    } else {
        painter.drawImage(rect(), image);  // a large or shrinking stretch: Qt scales
    }
    painter.end();
    ++drawn_;
    if (stats_) stats_->Painted(*frame);
}

}  // namespace tarnelo
