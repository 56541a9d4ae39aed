/*
 * Hands frames from a streaming thread to the GUI under one mutex. Publish replaces the latest
 * frame, then calls the listener outside the lock and counts the calls in flight, so SetListener
 * can wait for them to finish.
 */
#include "user/video_surface.h"

#include "user/user_model.h"

namespace tarnelo {

// The listener is copied and counted under the lock, so a SetListener swap that comes in between
// still waits for this call to end.
void VideoSurface::Publish(std::shared_ptr<const VideoFrame> frame) {
    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard lock(mutex_);
        latest_ = std::move(frame);
        ++published_;
        listener = listener_;
        if (listener) ++listenerCalls_;
    }
    if (!listener) return;
    (*listener)();
    std::lock_guard lock(mutex_);
    if (--listenerCalls_ == 0) listenerIdle_.notify_all();
}

std::shared_ptr<const VideoFrame> VideoSurface::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

void VideoSurface::SetListener(std::function<void()> onFrame) {
    auto listener = onFrame ? std::make_shared<const std::function<void()>>(std::move(onFrame)) : nullptr;
    std::unique_lock lock(mutex_);
    listener_ = std::move(listener);
    // A wake-up the old listener is posting right now finishes before its receiver may go.
    listenerIdle_.wait(lock, [this] { return listenerCalls_ == 0; });
}

uint64_t VideoSurface::published() const {
    std::lock_guard lock(mutex_);
    return published_;
}

std::shared_ptr<VideoSurface> VideoSurfaceFor(HWND window) { return UserModel::Get().SurfaceFor(window); }

}  // namespace tarnelo
