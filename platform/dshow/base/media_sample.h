// One buffer of media data travelling down the graph. Its memory comes from a BufferPool and goes back to it
// when the last reference is released, so a running stream reuses a handful of buffers.
#ifndef TARNELO_DSHOW_BASE_MEDIA_SAMPLE_H
#define TARNELO_DSHOW_BASE_MEDIA_SAMPLE_H

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <dshow.h>

#include "com/com_object.h"
#include "dshow/media_type.h"
#include "media/frame_memory.h"

namespace tarnelo {

// Free buffers of one size. Any thread. Grows on demand: a source never waits for a buffer.
class BufferPool {
public:
    explicit BufferPool(size_t bufferSize, FrameMemory::Pages pages = FrameMemory::Pages::TouchedNow)
        : bufferSize_(bufferSize), pages_(pages) {}
    // Null when no memory can be had.
    std::shared_ptr<FrameMemory> Take();
    void Give(std::shared_ptr<FrameMemory> buffer);
    size_t bufferSize() const { return bufferSize_; }
    FrameMemory::Pages pages() const { return pages_; }
    // Buffers made so far (the pool's high-water mark), for tests and benchmarks.
    size_t created() const;

private:
    const size_t bufferSize_;
    const FrameMemory::Pages pages_;
    mutable std::mutex mutex_;  // guards free_ and created_: a sample's last release, on any thread, gives back
    std::vector<std::shared_ptr<FrameMemory>> free_;
    size_t created_ = 0;
};

class MediaSample final : public ComObject<IMediaSample> {
public:
    // pool may be null: the buffer is then simply freed with the sample.
    MediaSample(std::shared_ptr<BufferPool> pool, std::shared_ptr<FrameMemory> buffer);
    // A sample owning a buffer of size bytes (null without memory); for sources without an allocator, and
    // tests.
    static ComPtr<MediaSample> Make(size_t size);

    STDMETHOD(GetPointer)(BYTE** buffer) override;
    STDMETHOD_(long, GetSize)() override;
    STDMETHOD(GetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    STDMETHOD(SetTime)(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    STDMETHOD(IsSyncPoint)() override;
    STDMETHOD(SetSyncPoint)(BOOL sync) override;
    STDMETHOD(IsPreroll)() override;
    STDMETHOD(SetPreroll)(BOOL preroll) override;
    STDMETHOD_(long, GetActualDataLength)() override;
    STDMETHOD(SetActualDataLength)(long length) override;
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** type) override;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(IsDiscontinuity)() override;
    STDMETHOD(SetDiscontinuity)(BOOL discontinuity) override;
    STDMETHOD(GetMediaTime)(LONGLONG* start, LONGLONG* end) override;
    STDMETHOD(SetMediaTime)(LONGLONG* start, LONGLONG* end) override;

    // When the frame left its source (the epoch when unknown): sources set it, transforms pass it on, and
    // renderers measure their latency from it. Set before delivery; read-only downstream.
    void SetOrigin(std::chrono::steady_clock::time_point origin) { origin_ = origin; }
    // The origin of any sample: the epoch for samples that are not ours.
    static std::chrono::steady_clock::time_point OriginOf(IMediaSample* sample);
    // The memory of any sample of ours, which a window system may map to show it without a copy; null for
    // samples that are not ours. Holding it keeps the memory, not the sample.
    static std::shared_ptr<const FrameMemory> MemoryOf(IMediaSample* sample);

    // Fills the buffer on the first GetPointer, on whichever thread asks, once; the fill is then dropped with
    // whatever it holds. For data that downstream may never read (a grabber keeps only the latest frame, and
    // reads it only for a snapshot). Set before delivery.
    void FillOnFirstAccess(std::function<void(uint8_t*)> fill) {
        fill_ = std::move(fill);
        deferred_ = static_cast<bool>(fill_);
    }

private:
    ~MediaSample() override;

    std::shared_ptr<BufferPool> pool_;
    std::shared_ptr<FrameMemory> buffer_;
    long actual_ = 0;
    bool hasStart_ = false, hasStop_ = false;
    REFERENCE_TIME start_ = 0, stop_ = 0;
    bool hasMediaTime_ = false;
    LONGLONG mediaStart_ = 0, mediaStop_ = 0;
    bool sync_ = false, preroll_ = false, discontinuity_ = false;
    std::optional<MediaType> type_;
    std::chrono::steady_clock::time_point origin_{};
    bool deferred_ = false;
    std::once_flag filled_;
    std::function<void(uint8_t*)> fill_;
};

}  // namespace tarnelo

#endif
