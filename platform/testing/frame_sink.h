// The tests' one sink: accepts the chosen types and records what reaches it (copies of the first samples with
// their times, the first byte and the thread of every sample, the end of the stream). A test can hold a
// sample inside it, to catch the stream in the middle of a delivery. Waits are bounded, so a hung stream
// fails its test instead of hanging it.
#ifndef TARNELO_TESTING_FRAME_SINK_H
#define TARNELO_TESTING_FRAME_SINK_H

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "dshow/base/sink_filter.h"

namespace tarnelo::testing {

struct FrameSinkOptions {
    GUID majortype = GUID_NULL;    // GUID_NULL: any
    std::vector<GUID> subtypes{};  // empty: any
    // Copies kept of the first samples; every sample is counted (and its first byte kept) all the same.
    size_t keep = 64;
    static constexpr size_t kKeepAll = std::numeric_limits<size_t>::max();
    // A fault: video of this width is accepted when asked (QueryAccept) but the connection itself fails, as
    // with an input whose allocator or buffers cannot be had for it. 0: none.
    int refusedWidth = 0;
};

class FrameSink final : public SinkFilter {
public:
    struct Frame {
        std::vector<uint8_t> data;
        REFERENCE_TIME start = -1, stop = -1;  // -1: the sample had no time
        bool discontinuity = false;
    };

    explicit FrameSink(FrameSinkOptions options = {});

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    HRESULT Render(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT OnInputConnected() override;
    bool RenderCanBlock() const override { return renderCanBlock_; }

    // Before the graph runs: whether the input says its Receive may wait (it does by default).
    void SetRenderCanBlock(bool canBlock) { renderCanBlock_ = canBlock; }
    // While held, Render waits inside until released.
    void HoldRender(bool hold);

    // Each false when it does not happen within a generous bound.
    bool WaitFor(size_t samples);
    bool WaitForEnd();
    bool WaitUntilInsideRender();

    std::vector<Frame> frames() const;
    size_t count() const;
    // The first byte of every sample (0 for an empty one), in order.
    std::vector<uint8_t> firstBytes() const;
    // The threads Render ran on.
    std::set<std::thread::id> renderThreads() const;

private:
    template <class Done>
    bool WaitUntil(Done done);

    const FrameSinkOptions options_;
    bool renderCanBlock_ = true;
    mutable std::mutex mutex_;  // guards all below: the streaming thread writes them, the test reads them
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<uint8_t> firstBytes_;
    std::set<std::thread::id> renderThreads_;
    bool ended_ = false;
    bool hold_ = false;
    bool inside_ = false;
};

}  // namespace tarnelo::testing

#endif
