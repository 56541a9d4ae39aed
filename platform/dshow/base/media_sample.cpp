/*
 * Provides the pooled buffers and the IMediaSample that carries them. BufferPool keeps freed
 * buffers of one size in a mutex-guarded vector: Take reuses one or makes a new one, and Give
 * takes one back. A MediaSample holds the pool it came from and gives its buffer back from its
 * destructor. Without a pool, the buffer is simply freed. The sample's other state is its
 * timestamps, flags and type, plus an optional deferred fill run on the first GetPointer.
 */
#include "dshow/base/media_sample.h"

#include <utility>

namespace tarnelo {

std::shared_ptr<FrameMemory> BufferPool::Take() {
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            std::shared_ptr<FrameMemory> b = std::move(free_.back());
            free_.pop_back();
            return b;
        }
    }
    // The new buffer is made outside the lock, so a slow allocation does not block other threads
    // giving buffers back. created_ counts only successful allocations.
    std::shared_ptr<FrameMemory> made = FrameMemory::Make(bufferSize_, pages_);
    if (made) {
        std::lock_guard lock(mutex_);
        ++created_;
    }
    return made;
}

void BufferPool::Give(std::shared_ptr<FrameMemory> buffer) {
    // A buffer of another size is not kept, so every buffer in free_ matches bufferSize_. A
    // rejected buffer is freed when the last shared_ptr to it goes.
    if (!buffer || buffer->size() != bufferSize_) return;
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffer));
}

size_t BufferPool::created() const {
    std::lock_guard lock(mutex_);
    return created_;
}

MediaSample::MediaSample(std::shared_ptr<BufferPool> pool, std::shared_ptr<FrameMemory> buffer)
    : pool_(std::move(pool)), buffer_(std::move(buffer)), actual_(static_cast<long>(buffer_->size())) {}

MediaSample::~MediaSample() {
    if (pool_) pool_->Give(std::move(buffer_));
}

ComPtr<MediaSample> MediaSample::Make(size_t size) {
    std::shared_ptr<FrameMemory> memory = FrameMemory::Make(size);
    if (!memory) return nullptr;
    return MakeComObject<MediaSample>(nullptr, std::move(memory));
}

HRESULT MediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    if (deferred_) {
        // call_once makes concurrent first readers wait for a single fill. Clearing fill_ then
        // frees whatever the callback captured, and later calls skip straight past.
        std::call_once(filled_, [this] {
            fill_(buffer_->data());
            fill_ = nullptr;
        });
    }
    *buffer = buffer_->data();
    return S_OK;
}

long MediaSample::GetSize() { return static_cast<long>(buffer_->size()); }

HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    if (!hasStart_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // Without a stop time, the end is reported as start + 1 with VFW_S_NO_STOP_TIME, e.g. start
    // 500 gives end 501.
    if (!hasStop_) {
        *end = start_ + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *end = stop_;
    return S_OK;
}

std::chrono::steady_clock::time_point MediaSample::OriginOf(IMediaSample* sample) {
    // The dynamic_cast tells our own samples from another framework's. Foreign samples get the
    // epoch, or null memory below.
    auto* ours = dynamic_cast<MediaSample*>(sample);
    return ours ? ours->origin_ : std::chrono::steady_clock::time_point{};
}

std::shared_ptr<const FrameMemory> MediaSample::MemoryOf(IMediaSample* sample) {
    auto* ours = dynamic_cast<MediaSample*>(sample);
    return ours ? ours->buffer_ : nullptr;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    hasStart_ = start != nullptr;
    // A stop without a start is ignored, and a null start clears both times.
    hasStop_ = start && end;
    if (start) start_ = *start;
    if (start && end) stop_ = *end;
    return S_OK;
}

HRESULT MediaSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(BOOL sync) {
    sync_ = sync != FALSE;
    return S_OK;
}
HRESULT MediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}
long MediaSample::GetActualDataLength() { return actual_; }

HRESULT MediaSample::SetActualDataLength(long length) {
    // The length must lie in 0..GetSize(). For a 4096-byte buffer, 4096 is accepted and 4097 gives
    // VFW_E_BUFFER_OVERFLOW.
    if (length < 0 || static_cast<size_t>(length) > buffer_->size()) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    // S_FALSE means the type has not changed. A type handed out must be freed by the caller with
    // DeleteMediaType.
    if (!type_) return S_FALSE;
    *type = CreateMediaType(type_->get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    if (type)
        type_.emplace(*type);
    else
        type_.reset();
    return S_OK;
}

HRESULT MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

HRESULT MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start || !end) return E_POINTER;
    if (!hasMediaTime_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaStop_;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    // The media time is set only as a pair. A null for either pointer clears it.
    hasMediaTime_ = start && end;
    if (hasMediaTime_) {
        mediaStart_ = *start;
        mediaStop_ = *end;
    }
    return S_OK;
}

}  // namespace tarnelo
