// Recording speed: frames per second of the MPEG-2 encoder and of the raw AVI writer, each beside the
// ffmpeg command line doing the same job on the same raw YUY2 frames (same encoder, same quantiser,
// same buffer; one encoder thread on both sides), timed in the same run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "media/avi_writer.h"
#include "media/mpeg2_encoder.h"
#include "media/test_pattern.h"
#include "testing/file_byte_sink.h"

// Passed to posix_spawnp so ffmpeg inherits this process's environment.
extern char** environ;

namespace tarnelo {
namespace {

// Thirty frames are rendered once and sent kLoops times, giving 90 frames per run on both sides.
constexpr int kDistinctFrames = 30;
constexpr int kLoops = 3;  // frames per run: kDistinctFrames * kLoops
constexpr int kQuality = 4;
// As the encoder sets them.
constexpr const char* kBufSize = "134217728";
constexpr const char* kMaxRate = "400000000";

// Made at start, removed at exit with everything in it.
struct WorkDir {
    // The process id in the name keeps simultaneous runs out of each other's directory.
    std::string path;
    WorkDir()
        : path((std::filesystem::temp_directory_path() / ("tarnelo-bench-" + std::to_string(getpid()))).string()) {
        std::filesystem::create_directories(path);
    }
    // remove_all with an error code cannot throw during static destruction at exit.
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
} workDir;

const std::string& Dir() { return workDir.path; }

// The pattern's frames, in memory and in a raw file for the command line.
struct RawFrames {
    // Frames held in memory for our encoders, and path to the same frames written back to back for
    // ffmpeg.
    int w, h;
    std::vector<std::vector<uint8_t>> frames;
    std::string path;
};

// One RawFrames per size is made on first request and kept in a function-static cache; unique_ptr
// keeps each object in place, so returned references stay valid as the cache grows.
const RawFrames& Frames(int w, int h) {
    static std::vector<std::unique_ptr<RawFrames>> cache;
    for (auto& r : cache)
        if (r->w == w && r->h == h) return *r;
    auto r = std::make_unique<RawFrames>();
    r->w = w;
    r->h = h;
    r->path = Dir() + "/frames-" + std::to_string(w) + "x" + std::to_string(h) + ".yuv";
    FrameFormat f{PixelFormat::Yuy2, w, h, false};
    TestPattern pattern;
    // If the file cannot be opened the frames are still kept in memory, but nothing is written to
    // path.
    FILE* out = std::fopen(r->path.c_str(), "wb");
    for (int i = 0; i < kDistinctFrames; ++i) {
        std::vector<uint8_t> frame(FrameSize(f));
        pattern.Render(i, f, frame.data(), frame.size());
        if (out) std::fwrite(frame.data(), 1, frame.size(), out);
        r->frames.push_back(std::move(frame));
    }
    if (out) std::fclose(out);
    cache.push_back(std::move(r));
    return *cache.back();
}

// Arguments come by value so "ffmpeg" can be put in front as argv[0]; data() gives the writable
// char pointers posix_spawnp expects.
bool RunFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), "ffmpeg");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // waitpid blocks until ffmpeg exits, so the whole run lands inside the timed iteration; only a
    // normal exit with status 0 counts as success.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// -stream_loop kLoops - 1 plays the raw file kLoops times, so ffmpeg sees the same 90 frames; -y
// lets it write over the previous output.
std::vector<std::string> RawInput(const RawFrames& raw) {
    return {"-v",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "yuyv422",
            "-video_size",
            std::to_string(raw.w) + "x" + std::to_string(raw.h),
            "-framerate",
            "30",
            "-stream_loop",
            std::to_string(kLoops - 1),
            "-i",
            raw.path};
}

// Frames per second from iterations times 90 over elapsed time: 5 iterations in 3 s give 150 fps.
void Report(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDistinctFrames * kLoops,
                                               benchmark::Counter::kIsRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
    // Real time, because ffmpeg's work happens in a child process whose CPU time is not this
    // process's.
    b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Mpeg2Encoder(benchmark::State& state) {
    const RawFrames& raw = Frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const FrameFormat f{PixelFormat::Yuy2, raw.w, raw.h, false};
    for (auto _ : state) {
        std::filesystem::remove(Dir() + "/ours.mpg");  // the sink writes only into a new or empty file
        auto sink = FileByteSink::Create(Dir() + "/ours.mpg");
        Mpeg2Encoder encoder;
        // The encoder is opened on a fresh sink each iteration, so opening and closing the file
        // are part of the time.
        if (!sink || !encoder.Open(sink.get(), {f, 333333, kQuality, 8})) {
            state.SkipWithError("encoder did not open");
            return;
        }
        for (int loop = 0; loop < kLoops; ++loop)
            for (const auto& frame : raw.frames) encoder.Push(frame.data(), frame.size());
        if (!encoder.Close()) state.SkipWithError("encoding failed");
    }
    Report(state);
}
BENCHMARK(BM_Mpeg2Encoder)->Apply(Sizes);

void BM_Mpeg2FfmpegCommandLine(benchmark::State& state) {
    const RawFrames& raw = Frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto args = RawInput(raw);
        const std::string quality = std::to_string(kQuality);
        // One thread and a fixed quantiser of kQuality make ffmpeg match the encoder's settings;
        // vob gives an MPEG program stream.
        for (const char* a : {"-threads", "1", "-c:v", "mpeg2video", "-q:v", quality.c_str(), "-bufsize", kBufSize,
                              "-maxrate", kMaxRate, "-f", "vob"})
            args.emplace_back(a);
        args.push_back(Dir() + "/theirs.mpg");
        if (!RunFfmpeg(args)) state.SkipWithError("ffmpeg failed");
    }
    Report(state);
}
BENCHMARK(BM_Mpeg2FfmpegCommandLine)->Apply(Sizes);

void BM_AviWriter(benchmark::State& state) {
    const RawFrames& raw = Frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const FrameFormat f{PixelFormat::Yuy2, raw.w, raw.h, false};
    for (auto _ : state) {
        // The AVI sink, like the MPEG one, is created on a removed file each iteration.
        std::filesystem::remove(Dir() + "/ours.avi");
        auto sink = FileByteSink::Create(Dir() + "/ours.avi");
        AviWriter writer;
        if (!sink || !writer.Open(sink.get(), f, 333333)) {
            state.SkipWithError("writer did not open");
            return;
        }
        for (int loop = 0; loop < kLoops; ++loop)
            for (const auto& frame : raw.frames) writer.WriteFrame(frame.data(), frame.size());
        if (!writer.Close()) state.SkipWithError("writing failed");
    }
    Report(state);
}
BENCHMARK(BM_AviWriter)->Apply(Sizes);

void BM_AviFfmpegCommandLine(benchmark::State& state) {
    const RawFrames& raw = Frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto args = RawInput(raw);
        // rawvideo stores the YUY2 frames unchanged, matching the raw AVI writer.
        for (const char* a : {"-c:v", "rawvideo", "-f", "avi"}) args.emplace_back(a);
        args.push_back(Dir() + "/theirs.avi");
        if (!RunFfmpeg(args)) state.SkipWithError("ffmpeg failed");
    }
    Report(state);
}
BENCHMARK(BM_AviFfmpegCommandLine)->Apply(Sizes);

}  // namespace
}  // namespace tarnelo

BENCHMARK_MAIN();
