// The engine under load: a preview-with-grabber graph (camera, tee, colour converters, Sample Grabber,
// video renderer) fed as fast as it takes frames, in CPU time per frame, beside the floor measured in the
// same run: one libyuv YUY2-to-bottom-up-RGB24 conversion plus one copy of the RGB24 frame. And the time a
// frame takes from leaving the source to the renderer holding it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <qedit.h>
#include <windows.h>

#include "devices/virtual/virtual_camera.h"
#include "dshow/base/source_filter.h"
#include "dshow/filters/video_renderer.h"
#include "dshow/graph/pin_queries.h"
#include "media/frame_converter.h"
#include "media/test_pattern.h"
#include "user/video_surface.h"

#include "registered_main.h"

namespace tarnelo {
namespace {

// Class id given only to this benchmark's source filter.
constexpr GUID CLSID_BenchSource = {0xbe7c0001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Process CPU time covers every thread, so the graph's streaming and preview threads count, not
// just the benchmark thread; for example 2 s and 500000000 ns give 2.5.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Each benchmark gets range(0) as width and range(1) as height for these three pairs.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080}); }

// YUY2 frames of the test pattern, rendered once per buffer: producing a frame costs the engine nothing,
// so what is measured is the graph. With `gated`, each frame waits for Release() and records when it left.
class BenchSource final : public SourceFilter {
public:
    // Offers exactly one media type, the owner's type_, at index 0, and accepts only a type equal
    // to it.
    class Pin final : public BaseOutputPin {
    public:
        Pin(BaseFilter& filter, BenchSource& owner)
            : BaseOutputPin(filter, u"Capture", PIN_CATEGORY_CAPTURE), owner_(owner) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
            return MediaType(type) == owner_.type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        bool GetMediaType(int index, MediaType* type) override {
            if (index != 0) return false;
            *type = owner_.type_;
            return true;
        }

    private:
        BenchSource& owner_;
    };

    // The pattern is drawn once here as frame 0 into frame_, top-down YUY2 of w by h; ProduceNext
    // only copies it.
    BenchSource(int w, int h, bool gated)
        : SourceFilter(CLSID_BenchSource), type_(MediaType::Video(MEDIASUBTYPE_YUY2, w, h, 333333)), gated_(gated) {
        pin_ = AddPin<Pin>(*this);
        frame_.resize(FrameSize(FrameFormat{PixelFormat::Yuy2, w, h, false}));
        TestPattern().Render(0, FrameFormat{PixelFormat::Yuy2, w, h, false}, frame_.data(), frame_.size());
    }

    uint64_t sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Blocks with no timeout until at least n frames have been counted; each ProduceNext and
    // WakeProducer notify changed_.
    void WaitForSent(uint64_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return sent_ >= n; });
    }
    // Lets one frame go (gated sources only).
    void Allow() {
        std::lock_guard lock(mutex_);
        ++allowed_;
        changed_.notify_all();
    }
    // Time at which the most recent frame was counted, just before its Deliver.
    std::chrono::steady_clock::time_point leftAt() const {
        std::lock_guard lock(mutex_);
        return leftAt_;
    }

protected:
    // A gated source waits until Allow has granted more frames than were sent, or a stop is asked
    // for, in which case it returns S_FALSE without producing.
    HRESULT ProduceNext() override {
        if (gated_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return allowed_ > sent_ || stopping_; });
            if (stopping_) return S_FALSE;
        }
        ComPtr<IMediaSample> sample;
        HRESULT hr = pin_->GetDeliveryBuffer(sample.put());
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Each distinct buffer address gets the pattern copied once; a buffer seen again is
        // delivered as it stands, so after the first pass the source adds almost nothing per
        // frame.
        if (filled_.insert(data).second) std::memcpy(data, frame_.data(), frame_.size());
        sample->SetActualDataLength(static_cast<long>(frame_.size()));
        // Timestamps run from the current stream time for one frame duration, 333333 units of 100
        // ns.
        REFERENCE_TIME start = StreamTime(), stop = start + 333333;
        sample->SetTime(&start, &stop);
        {
            std::lock_guard lock(mutex_);
            ++sent_;
            leftAt_ = std::chrono::steady_clock::now();
            changed_.notify_all();
        }
        pin_->Deliver(sample.get());
        return S_OK;
    }
    // Clears stopping_ at each start, so after Stop and Run a gated source waits for Allow again.
    HRESULT OnThreadStart() override {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        return S_OK;
    }
    // Wakes a ProduceNext blocked in its gate so it sees stopping_ and returns S_FALSE.
    void WakeProducer() override {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }

private:
    MediaType type_;
    bool gated_;
    Pin* pin_;
    std::vector<uint8_t> frame_;
    // Touched only by the streaming thread, so it is not guarded by mutex_.
    std::set<BYTE*> filled_;  // streaming thread only
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_; allowed_ minus sent_ is how many frames a gated source may still send.
    uint64_t sent_ = 0, allowed_ = 0;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point leftAt_;
};

template <class I>
ComPtr<I> Create(REFCLSID clsid) {
    ComPtr<I> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC, InterfaceTraits<I>::iid(), object.put_void());
    return object;
}

// The program's preview-with-grabber graph around a source.
struct ModeA {
    ComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    ComPtr<ICaptureGraphBuilder2> builder = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2);
    ComPtr<IBaseFilter> grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber);
    ComPtr<IMediaControl> control;
    ComPtr<IVideoWindow> window;

    // The capture pin is routed to the grabber and the preview pin to a default renderer; with no
    // separate preview pin the capture graph builder splits the stream through a tee.
    bool Build(IBaseFilter* camera) {
        builder->SetFiltergraph(graph.get());
        graph->AddFilter(camera, u"Device Filter");
        graph->AddFilter(grabberFilter.get(), u"Sample Grabber");
        auto grabber = grabberFilter.as<ISampleGrabber>();
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.formattype = FORMAT_VideoInfo;
        // Only major type, subtype and format type are set, so the grabber accepts RGB24 of any
        // size and the builder must insert a converter from the source's YUY2.
        grabber->SetMediaType(&type);
        // Only the capture branch decides success; the preview RenderStream result is ignored.
        if (builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, camera, nullptr, grabberFilter.get()) != S_OK)
            return false;
        builder->RenderStream(&PIN_CATEGORY_PREVIEW, nullptr, camera, nullptr, nullptr);
        // With buffering on, the grabber copies every sample it passes, which is part of the
        // measured cost.
        grabber->SetBufferSamples(TRUE);
        control = graph.as<IMediaControl>();
        window = graph.as<IVideoWindow>();
        return control && window;
    }
};

// Each iteration runs the graph until 120 more frames are counted and then stops it; CPU time and
// frames accumulate across iterations.
void BM_ModeAPipeline(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto source = MakeComObject<BenchSource>(w, h, false);
    ModeA graph;
    if (!graph.Build(source.get())) {
        state.SkipWithError("could not build the graph");
        return;
    }
    constexpr uint64_t kFrames = 120;
    auto* renderer = static_cast<VideoRenderer*>(graph.window.get());
    double cpu = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        // sent() is never reset, so each iteration takes the difference from its own start.
        uint64_t first = source->sent();
        double start = ProcessCpuSeconds();
        graph.control->Run();
        source->WaitForSent(first + kFrames);
        graph.control->Stop();
        cpu += ProcessCpuSeconds() - start;
        // Frames sent between the wait returning and Stop taking effect are counted, so this can
        // exceed kFrames.
        frames += source->sent() - first;
    }
    // Unpaced, the preview branch drops what it cannot keep up with; this says how much it drew.
    if (auto last = renderer->LatestFrame())
        state.counters["rendered_share"] = static_cast<double>(last->sequence) / static_cast<double>(frames);
    // For example 0.6 s of process CPU over 360 frames gives 1.67 ms per frame.
    state.counters["cpu_ms_per_frame"] = cpu * 1e3 / static_cast<double>(frames);
    // As a rate the total is divided by elapsed time, which is wall time under UseRealTime.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModeAPipeline)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same graph around the unpaced virtual camera: the pattern is drawn for every frame, so this is the
// whole of mode A, source included.
void BM_ModeAVirtualCamera(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    ComPtr<IBaseFilter> camera;
    CreateVirtualCamera(VirtualCameraOptions{false}, IID_IBaseFilter, camera.put_void());
    // The first output pin's stream configuration lists the camera's formats.
    auto config = PinsOf(camera.get(), PINDIR_OUTPUT)[0].as<IAMStreamConfig>();
    int count = 0, size = 0;
    config->GetNumberOfCapabilities(&count, &size);
    // One capability buffer sized as the pin reports is reused for each GetStreamCaps call.
    std::vector<BYTE> caps(size);
    bool set = false;
    for (int i = 0; i < count && !set; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        config->GetStreamCaps(i, &type, caps.data());
        MediaType t(*type);
        DeleteMediaType(type);
        // Matches YUY2 at w by h whatever the sign of biHeight; the loop stops at the first format
        // SetFormat accepts.
        if (t->subtype == MEDIASUBTYPE_YUY2 && t.videoInfo()->bmiHeader.biWidth == w &&
            std::abs(t.videoInfo()->bmiHeader.biHeight) == h)
            set = config->SetFormat(t.ptr()) == S_OK;
    }
    config = nullptr;
    ModeA graph;
    if (!set || !graph.Build(camera.get())) {
        state.SkipWithError("could not build the graph");
        return;
    }
    // The filter is treated as the VirtualCamera to read its own delivery counter.
    auto* vc = static_cast<VirtualCamera*>(camera.get());
    constexpr uint64_t kFrames = 120;
    double cpu = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        uint64_t first = vc->framesDelivered();
        double start = ProcessCpuSeconds();
        graph.control->Run();
        // Waits at most 60 s for the 120 frames.
        vc->WaitForFrames(first + kFrames, std::chrono::seconds(60));
        graph.control->Stop();
        cpu += ProcessCpuSeconds() - start;
        frames += vc->framesDelivered() - first;
    }
    state.counters["cpu_ms_per_frame"] = cpu * 1e3 / static_cast<double>(frames);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModeAVirtualCamera)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The floor: one YUY2 to bottom-up RGB24 conversion plus one copy of the RGB24 frame.
void BM_ReferenceConvertAndCopy(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Input is top-down YUY2, output bottom-up RGB24, as the grabber path produces.
    const FrameFormat in{PixelFormat::Yuy2, w, h, false}, out{PixelFormat::Rgb24, w, h, true};
    std::vector<uint8_t> src(FrameSize(in)), dst(FrameSize(out)), copy(FrameSize(out));
    TestPattern().Render(0, in, src.data(), src.size());
    FrameConverter converter;
    for (auto _ : state) {
        converter.Convert(in, src.data(), src.size(), out, dst.data());
        std::memcpy(copy.data(), dst.data(), dst.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // Rate of iterations times 1e-3, inverted, gives milliseconds per iteration: 1000 iterations
    // in 2 s give 2 ms.
    state.counters["cpu_ms_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceConvertAndCopy)->Apply(Sizes)->Unit(benchmark::kMillisecond);

// From the source's Deliver to the renderer publishing the frame to its window (through the tee's preview
// thread, a colour converter and the renderer's copy), one frame at a time.
void BM_SourceToRendererLatency(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // Gated, so the graph carries one frame only when the loop calls Allow.
    auto source = MakeComObject<BenchSource>(w, h, true);
    ModeA graph;
    if (!graph.Build(source.get())) {
        state.SkipWithError("could not build the graph");
        return;
    }
    // An owner window is created and given to the renderer's video window so it has a parent while
    // frames are published.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"BenchOwner";
    RegisterClassExW(&wc);
    HWND owner =
        CreateWindowExW(0, u"BenchOwner", u"", WS_OVERLAPPEDWINDOW, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
    graph.window->put_Owner(reinterpret_cast<OAHWND>(owner));
    auto* renderer = static_cast<VideoRenderer*>(graph.window.get());
    // The surface for the renderer's window is where the renderer publishes frames; its listener
    // marks when each arrives.
    std::shared_ptr<VideoSurface> surface = VideoSurfaceFor(renderer->window());

    std::mutex mutex;
    std::condition_variable shown;
    uint64_t published = 0;
    std::chrono::steady_clock::time_point shownAt;
    // The listener runs on the publishing thread and records the count and time under mutex.
    surface->SetListener([&] {
        std::lock_guard lock(mutex);
        ++published;
        shownAt = std::chrono::steady_clock::now();
        shown.notify_all();
    });
    // The graph runs once for every iteration; with the gate closed it sends nothing until the
    // first Allow.
    graph.control->Run();
    std::vector<double> latencies;
    for (auto _ : state) {
        // The lock is held from reading published through Allow until wait releases it, so a
        // publication cannot slip in between and be missed.
        std::unique_lock lock(mutex);
        uint64_t before = published;
        source->Allow();
        shown.wait(lock, [&] { return published > before; });
        // From the moment the source counted the frame, just before Deliver, to the listener
        // seeing it published.
        double us = std::chrono::duration<double, std::micro>(shownAt - source->leftAt()).count();
        latencies.push_back(us);
        // With UseManualTime the reported time per iteration is this latency, not the loop's own
        // duration.
        state.SetIterationTime(us * 1e-6);
    }
    graph.control->Stop();
    surface->SetListener(nullptr);
    // The renderer's owner is cleared before the owner window is destroyed.
    graph.window->put_Owner(0);
    DestroyWindow(owner);
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // After sorting, 200 samples give the median at index 100 and p99 at index 198.
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
}
BENCHMARK(BM_SourceToRendererLatency)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnelo

int main(int argc, char** argv) { return tarnelo::RunRegisteredBenchmarks(argc, argv); }
