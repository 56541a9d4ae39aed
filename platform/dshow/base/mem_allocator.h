// The allocator an output pin hands samples out of: a pool of equal buffers that grows instead of making the
// source wait. Decommit makes GetBuffer fail, which is how a streaming thread learns the stream stopped.
#ifndef TARNELO_DSHOW_BASE_MEM_ALLOCATOR_H
#define TARNELO_DSHOW_BASE_MEM_ALLOCATOR_H

#include <memory>
#include <mutex>

#include <dshow.h>

#include "com/com_object.h"
#include "dshow/base/media_sample.h"

namespace tarnelo {

// Any thread.
class MemAllocator final : public ComObject<IMemAllocator> {
public:
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* props) override;
    STDMETHOD(Commit)() override;
    STDMETHOD(Decommit)() override;
    // VFW_E_NOT_COMMITTED unless committed; VFW_E_SIZENOTSET before SetProperties.
    STDMETHOD(GetBuffer)(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    STDMETHOD(ReleaseBuffer)(IMediaSample* sample) override;

    // Buffers made so far, for tests and benchmarks.
    size_t BuffersCreated() const;
    // How the buffers' pages are had, for buffers made from the next Commit on.
    void SetPages(FrameMemory::Pages pages);

private:
    // Guards what follows: the graph's thread sets and commits, streaming threads take buffers.
    mutable std::mutex mutex_;
    ALLOCATOR_PROPERTIES props_{};
    bool committed_ = false;
    FrameMemory::Pages pages_ = FrameMemory::Pages::TouchedNow;
    std::shared_ptr<BufferPool> pool_;
};

}  // namespace tarnelo

#endif
