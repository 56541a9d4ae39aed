/*
 * Render runs on the streaming thread and records each sample under one mutex. The test thread
 * waits on the same condition variable for a count, the end of the stream, or a sample parked
 * inside Render. Every change of state notifies changed_, so each waiter rechecks its own
 * predicate.
 */
#include "testing/frame_sink.h"

#include <algorithm>
#include <chrono>

#include "dshow/filters/video_format.h"

namespace tarnelo::testing {

TARNELO_GUID(CLSID_FrameSink, 0x7E57F5A1, 0x2C4B, 0x4D8E, 0x9F, 0x10, 0x3A, 0x6B, 0x0C, 0xD2, 0x41, 0x77);

FrameSink::FrameSink(FrameSinkOptions options) : SinkFilter(CLSID_FrameSink), options_(std::move(options)) {}

// A null majortype or an empty subtype list accepts anything on that axis. For example, with
// subtypes {RGB24} a YUY2 input is refused.
HRESULT FrameSink::CheckInputType(const AM_MEDIA_TYPE& type) {
    if (options_.majortype != GUID_NULL && type.majortype != options_.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
    if (options_.subtypes.empty()) return S_OK;
    const bool listed =
        std::find(options_.subtypes.begin(), options_.subtypes.end(), type.subtype) != options_.subtypes.end();
    return listed ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FrameSink::OnInputConnected() {
    FrameFormat f;
    // This runs only after the type was accepted, so QueryAccept succeeds but the connection
    // fails. The width is read from the connected type.
    if (options_.refusedWidth && ReadVideoFormat(input()->mediaType().get(), &f) && f.width == options_.refusedWidth)
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT FrameSink::Render(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    std::unique_lock lock(mutex_);
    // Marks the sample as inside and wakes WaitUntilInsideRender before blocking while held;
    // inside_ is cleared once the sample is released.
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    inside_ = false;
    renderThreads_.insert(std::this_thread::get_id());
    // Every sample is counted here even after keep is reached, so count() and WaitFor go by
    // firstBytes_, not frames_.
    firstBytes_.push_back(length > 0 ? data[0] : 0);
    if (frames_.size() < options_.keep) {
        Frame f;
        if (length > 0) f.data.assign(data, data + length);
        // A sample without a time stores -1 for both start and stop.
        if (FAILED(sample->GetTime(&f.start, &f.stop))) f.start = f.stop = -1;
        f.discontinuity = sample->IsDiscontinuity() == S_OK;
        frames_.push_back(std::move(f));
    }
    changed_.notify_all();
    return S_OK;
}

HRESULT FrameSink::EndOfStream() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    return S_OK;
}

void FrameSink::HoldRender(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
}

template <class Done>
bool FrameSink::WaitUntil(Done done) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns the predicate's value at the end, so false means the
    // 30-second bound passed first.
    return changed_.wait_for(lock, std::chrono::seconds(30), done);
}

bool FrameSink::WaitFor(size_t samples) {
    return WaitUntil([&] { return firstBytes_.size() >= samples; });
}
bool FrameSink::WaitForEnd() {
    return WaitUntil([&] { return ended_; });
}
bool FrameSink::WaitUntilInsideRender() {
    return WaitUntil([&] { return inside_; });
}

// Returns copies, so the test can read them without holding the lock.
std::vector<FrameSink::Frame> FrameSink::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

size_t FrameSink::count() const {
    std::lock_guard lock(mutex_);
    return firstBytes_.size();
}

std::vector<uint8_t> FrameSink::firstBytes() const {
    std::lock_guard lock(mutex_);
    return firstBytes_;
}

std::set<std::thread::id> FrameSink::renderThreads() const {
    std::lock_guard lock(mutex_);
    return renderThreads_;
}

}  // namespace tarnelo::testing
