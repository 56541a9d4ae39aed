// Small filters for the engine's tests: a source that produces numbered frames, a sink that records what
// reaches it, and an inverting transform.
#ifndef TARNELO_TESTS_DSHOW_TEST_FILTERS_H
#define TARNELO_TESTS_DSHOW_TEST_FILTERS_H

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dshow/base/source_filter.h"
#include "dshow/base/sink_filter.h"
#include "dshow/base/transform_filter.h"

namespace tarnelo::testing {

inline constexpr GUID CLSID_TestSource = {0x7e570001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID CLSID_TestSink = {0x7e570002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID CLSID_TestInvert = {0x7e570003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Offers its types in order; produces `frames` frames (-1: until stopped), each filled with its number.
class TestSource final : public SourceFilter {
public:
    class Pin;
    TestSource(std::vector<MediaType> types, int frames, bool previewPin = false);

    Pin* capture() const { return capture_; }
    Pin* preview() const { return preview_; }
    int produced() const;

protected:
    HRESULT ProduceNext() override;

private:
    std::vector<MediaType> types_;
    int frames_;
    Pin* capture_ = nullptr;
    Pin* preview_ = nullptr;
    mutable std::mutex mutex_;
    int produced_ = 0;
};

class TestSource::Pin final : public BaseOutputPin {
public:
    Pin(BaseFilter& filter, TestSource& owner, std::u16string name, REFGUID category)
        : BaseOutputPin(filter, std::move(name), category), owner_(owner) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    bool GetMediaType(int index, MediaType* type) override;

private:
    TestSource& owner_;
};

// Accepts the listed subtypes (any, when empty); keeps the first bytes of each sample it receives.
class TestSink final : public SinkFilter {
public:
    explicit TestSink(std::vector<GUID> subtypes = {});

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    HRESULT Render(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    bool RenderCanBlock() const override { return renderCanBlock_; }

    // Before the graph runs: whether the input says its Receive may wait (it does by default).
    void SetRenderCanBlock(bool canBlock) { renderCanBlock_ = canBlock; }
    // The threads Render ran on.
    std::set<std::thread::id> renderThreads() const;
    // Waits for end of stream or for at least n samples.
    void WaitForEnd();
    void WaitForSamples(size_t n);
    std::vector<uint8_t> firstBytes() const;
    size_t received() const;
    // While held, Render waits on this gate; tests use it to catch a sample inside the filter.
    void HoldRender(bool hold);
    void WaitUntilInsideRender();

private:
    std::vector<GUID> subtypes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> firstBytes_;
    bool ended_ = false;
    bool hold_ = false;
    bool inside_ = false;
    bool renderCanBlock_ = true;
    std::set<std::thread::id> renderThreads_;
};

// Inverts each byte; output type = input type.
class TestInvert final : public TransformFilter {
public:
    TestInvert() : TransformFilter(CLSID_TestInvert) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

// Turns video of subtype `from` into `to` (same size); counts the instances made.
class TestConverter final : public TransformFilter {
public:
    TestConverter(REFCLSID clsid, GUID from, GUID to) : TransformFilter(clsid), from_(from), to_(to) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    GUID from_, to_;
};

MediaType VideoType(REFGUID subtype, LONG width = 8, LONG height = 4);

// The names of the graph's filters, in the graph's order.
std::vector<std::u16string> FilterNames(IGraphBuilder* graph);

}  // namespace tarnelo::testing

#endif
