/*
 * Implements IMemAllocator over a BufferPool. SetProperties fixes the buffer size while
 * uncommitted, and Commit makes or keeps the pool. GetBuffer wraps a pooled buffer in a
 * MediaSample that holds the pool it came from. The mutex guards the properties, the committed
 * flag, the page mode and the pool pointer.
 */
#include "dshow/base/mem_allocator.h"

#include "log.h"

namespace tarnelo {

HRESULT MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    if (request->cbBuffer <= 0 || request->cBuffers < 0) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    props_ = *request;
    // At least one buffer is reported. Alignment and prefix are always 1 and 0, whatever was
    // asked.
    if (props_.cBuffers < 1) props_.cBuffers = 1;
    props_.cbAlign = 1;
    props_.cbPrefix = 0;
    *actual = props_;
    return S_OK;
}

HRESULT MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    std::lock_guard lock(mutex_);
    *props = props_;
    return S_OK;
}

HRESULT MemAllocator::Commit() {
    std::lock_guard lock(mutex_);
    if (props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
    // Committing twice is harmless. The size check comes first, so an allocator with no properties
    // set never commits.
    if (committed_) return S_OK;
    // The pool outlives a stop, so a graph that runs again reuses its buffers; a new size gets a new pool
    // (buffers still out return to the old one and die with it).
    if (!pool_ || pool_->bufferSize() != static_cast<size_t>(props_.cbBuffer) || pool_->pages() != pages_)
        pool_ = std::make_shared<BufferPool>(static_cast<size_t>(props_.cbBuffer), pages_);
    committed_ = true;
    return S_OK;
}

HRESULT MemAllocator::Decommit() {
    std::lock_guard lock(mutex_);
    // Samples already handed out stay valid. Only new GetBuffer calls fail.
    committed_ = false;
    return S_OK;
}

HRESULT MemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    std::shared_ptr<BufferPool> pool;
    {
        std::lock_guard lock(mutex_);
        if (props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
        if (!committed_) return VFW_E_NOT_COMMITTED;
        // The pool is copied out so the allocation below runs without the lock. Each sample keeps
        // its pool alive, even after Commit replaces it.
        pool = pool_;
    }
    std::shared_ptr<FrameMemory> buffer = pool->Take();
    if (!buffer) return E_OUTOFMEMORY;
    *sample = MakeComObject<MediaSample>(pool, std::move(buffer)).detach();
    return S_OK;
}

// Nothing happens here: samples give their buffers back from their own destructors.
HRESULT MemAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }

size_t MemAllocator::BuffersCreated() const {
    std::lock_guard lock(mutex_);
    return pool_ ? pool_->created() : 0;
}

void MemAllocator::SetPages(FrameMemory::Pages pages) {
    std::lock_guard lock(mutex_);
    // A changed page mode only takes effect at the next Commit, which then makes a new pool
    // because pages() differs.
    pages_ = pages;
}

}  // namespace tarnelo
