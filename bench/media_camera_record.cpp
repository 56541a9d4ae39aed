// Recording from the virtual camera through the MPEG-2 encoder filter or the AVI multiplexer into the file
// writer: the whole chain a recording runs (pattern, conversion, encoding, file), as fast as it goes
// (camera unpaced) and paced at 30 frames a second at 1920x1080, counting frames the clock had to skip.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/filters/avi_mux.h"
#include "dshow/filters/file_writer.h"
#include "dshow/filters/mpeg2_encoder_filter.h"
#include "dshow/filters/video_format.h"
#include "kernel32/utf.h"
#include "testing/filter_wiring.h"

namespace tarnelo {
namespace {

using testing::Unwire;

constexpr uint64_t kFrames = 90;

struct WorkDir {
    std::string path;
    WorkDir()
        : path(
              (std::filesystem::temp_directory_path() / ("tarnelo-bench-chain-" + std::to_string(getpid()))).string()) {
        std::filesystem::create_directories(path);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
} workDir;

// camera -> filter -> file writer for kFrames frames; returns false on any failure.
template <class Filter>
bool RecordOnce(benchmark::State& state, bool paced, const std::string& file, uint64_t* skipped) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto camera = MakeComObject<VirtualCamera>(VirtualCameraOptions{paced});
    auto filter = MakeComObject<Filter>();
    auto writer = MakeComObject<FileWriter>();
    ComPtr<IAMStreamConfig> config = ComPtr<IPin>(static_cast<IPin*>(camera->pin())).as<IAMStreamConfig>();
    MediaType format = VideoTypeFor({PixelFormat::Yuy2, w, h, false}, 333333);
    // Each iteration records anew: the writer never writes over a file that already holds frames.
    std::error_code gone;
    std::filesystem::remove(workDir.path + "/" + file, gone);
    std::u16string name = FromUtf8(workDir.path + "/" + file);
    bool ok = config->SetFormat(format.ptr()) == S_OK && writer->SetFileName(name.c_str(), nullptr) == S_OK &&
              camera->pin()->Connect(filter->GetPin(0), nullptr) == S_OK &&
              filter->GetPin(1)->Connect(writer->input(), nullptr) == S_OK;
    ok = ok && writer->Run(0) == S_OK && filter->Run(0) == S_OK && camera->Run(0) == S_OK;
    ok = ok && camera->WaitForFrames(kFrames, std::chrono::minutes(2));
    camera->Stop();
    writer->Stop();
    filter->Stop();  // finishes the file
    *skipped = camera->framesSkipped();
    Unwire(camera->pin());
    Unwire(filter->GetPin(1));
    return ok;
}

template <class Filter>
void BM_CameraRecording(benchmark::State& state, bool paced, const char* file) {
    uint64_t skipped = 0, frames = 0;
    for (auto _ : state) {
        uint64_t s = 0;
        if (!RecordOnce<Filter>(state, paced, file, &s)) {
            state.SkipWithError("recording failed");
            return;
        }
        skipped += s;
        frames += kFrames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["skipped"] = static_cast<double>(skipped);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Mpeg2Recording(benchmark::State& state, bool paced, const char* file) {
    BM_CameraRecording<Mpeg2EncoderFilter>(state, paced, file);
}
void BM_AviRecording(benchmark::State& state, bool paced, const char* file) {
    BM_CameraRecording<AviMux>(state, paced, file);
}

BENCHMARK_CAPTURE(BM_Mpeg2Recording, unpaced, false, "chain.mpg")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_AviRecording, unpaced, false, "chain.avi")->Apply(Sizes);
// Real time: three seconds at 30 frames a second; "skipped" must stay 0.
BENCHMARK_CAPTURE(BM_Mpeg2Recording, paced_30fps, true, "paced.mpg")
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AviRecording, paced_30fps, true, "paced.avi")
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tarnelo

BENCHMARK_MAIN();
