// Counts the frames a Sample Grabber passes on, so that a test can wait for them instead of for time.
#ifndef TARNELO_TESTING_FRAME_WAITER_H
#define TARNELO_TESTING_FRAME_WAITER_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <qedit.h>

#include "com/com_object.h"

namespace tarnelo::testing {

class FrameWaiter : public ComObject<ISampleGrabberCB> {
public:
    // Streaming thread.
    STDMETHOD(SampleCB)(double, IMediaSample*) override {
        std::lock_guard lock(mutex_);
        ++frames_;
        arrived_.notify_all();
        return S_OK;
    }
    STDMETHOD(BufferCB)(double, BYTE*, long) override { return E_NOTIMPL; }

    // False when fewer frames than asked for came within ten seconds.
    bool WaitFor(int frames) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return frames_ >= frames; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int frames_ = 0;
};

}  // namespace tarnelo::testing

#endif
