#include "user/video_surface.h"

#include "user/user_model.h"

namespace tarnelo {

void VideoSurface::Publish(std::shared_ptr<const VideoFrame> frame) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
    ++published_;
    // Under the lock, so that once SetListener(nullptr) returns no wake-up follows.
    if (listener_) listener_();
}

std::shared_ptr<const VideoFrame> VideoSurface::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void VideoSurface::SetListener(std::function<void()> onFrame) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(onFrame);
}

uint64_t VideoSurface::published() const {
    std::lock_guard lock(mutex_);
    return published_;
}

std::shared_ptr<VideoSurface> VideoSurfaceFor(HWND window) { return UserModel::Get().SurfaceFor(window); }

}  // namespace tarnelo
