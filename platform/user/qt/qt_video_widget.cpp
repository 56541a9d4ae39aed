#include "user/qt/qt_video_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>

#include "user/preview_stats.h"
#include "user/video_surface.h"

namespace tarnelo {
namespace {
const QEvent::Type kFrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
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
    auto pending = wakePending_;
    surface_->SetListener([this, pending] {
        if (!pending->exchange(true)) QCoreApplication::postEvent(this, new QEvent(kFrameEvent));
    });
    update();
}

bool QtVideoWidget::event(QEvent* e) {
    if (e->type() == kFrameEvent) {
        wakePending_->store(false);
        update();
        return true;
    }
    return QWidget::event(e);
}

void QtVideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::shared_ptr<const VideoFrame> frame = surface_ ? surface_->Latest() : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0 ||
        (frame->bytesPerPixel != 3 && frame->bytesPerPixel != 4) ||
        frame->pixels.size() < static_cast<size_t>(frame->stride) * frame->height) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A view of the renderer's bytes, not a copy; the frame stays alive until the paint ends.
    QImage image(frame->pixels.data(), frame->width, frame->height, frame->stride,
                 frame->bytesPerPixel == 3 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    if (!frame->topDown) {
        painter.translate(0, height());
        painter.scale(1, -1);
    }
    painter.drawImage(QRect(0, 0, width(), height()), image);
    painter.end();
    ++drawn_;
    if (stats_) stats_->Painted(*frame);
}

}  // namespace tarnelo
