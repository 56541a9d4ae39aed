// The Qt presenter drawing a video window: the cost of one drawn 1920x1080 frame, and how many of the
// frames a 30 fps stream delivers get drawn. Runs on Qt's offscreen platform unless a display is chosen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <windows.h>

#include "user/qt/qt_presenter.h"
#include "user/qt/qt_video_widget.h"
#include "user/user_model.h"
#include "user/video_surface.h"

namespace {

using tarnelo::QtPresenter;
using tarnelo::QtVideoWidget;
using tarnelo::VideoFrame;
using tarnelo::VideoSurface;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A main window whose client area is the frame, and a video child as a renderer sizes it.
struct Stage {
    HWND main = nullptr;
    HWND video = nullptr;
    std::shared_ptr<VideoSurface> surface;
    QtVideoWidget* widget = nullptr;

    // The window class is registered once per process by the static initialiser; later Stages
    // reuse it.
    Stage(int width, int height) {
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"BenchWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        // AdjustWindowRect enlarges the rectangle by the frame and caption, so the outer size
        // r.right - r.left leaves a 1920 by 1080 client area.
        RECT r{0, 0, width, height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        main = CreateWindowExW(0, u"BenchWindow", u"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        video = CreateWindowExW(0, u"BenchWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, main, nullptr,
                                nullptr, nullptr);
        surface = tarnelo::VideoSurfaceFor(video);
        // widget stays null when the installed presenter is not the Qt one or makes no video
        // widget; both benchmarks then skip.
        auto* presenter = dynamic_cast<QtPresenter*>(&tarnelo::UserModel::Get().presenter());
        widget = presenter ? dynamic_cast<QtVideoWidget*>(presenter->WidgetFor(video)) : nullptr;
        // Lets Qt handle the events from creating the windows before anything is timed.
        QCoreApplication::processEvents();
    }
    // Destroying main also destroys its video child.
    ~Stage() { DestroyWindow(main); }
};

// A frame as the renderer hands it: in frame memory, which an X server maps.
std::shared_ptr<VideoFrame> MakeFrame(int width, int height, uint8_t seed) {
    auto frame = std::make_shared<VideoFrame>();
    frame->width = width;
    frame->height = height;
    // Four bytes per pixel, rows packed with no padding.
    frame->stride = width * 4;
    std::shared_ptr<tarnelo::FrameMemory> memory =
        tarnelo::FrameMemory::Make(static_cast<size_t>(frame->stride) * height);
    if (!memory) std::abort();
    // Different seeds give the two frames different contents.
    for (size_t i = 0; i < memory->size(); ++i) memory->data()[i] = static_cast<uint8_t>(i * 7 + seed);
    frame->LieIn(memory);
    return frame;
}

void BM_DrawOneFrame1080p(benchmark::State& state) {
    Stage stage(1920, 1080);
    if (!stage.widget) {
        state.SkipWithError("the Qt presenter did not make a video widget");
        return;
    }
    // Frames alternate through n & 1, so each publish differs from the one before.
    auto frames = std::array{MakeFrame(1920, 1080, 1), MakeFrame(1920, 1080, 2)};
    size_t n = 0;
    uint64_t before = stage.widget->framesDrawn();
    for (auto _ : state) {
        stage.surface->Publish(frames[n++ & 1]);
        // repaint paints at once rather than scheduling, so each iteration includes one draw.
        stage.widget->repaint();
    }
    state.counters["drawn"] = static_cast<double>(stage.widget->framesDrawn() - before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawOneFrame1080p)->Unit(benchmark::kMillisecond);

// A streaming thread delivers at 30 fps while the GUI thread runs its event loop, as GetMessageW does.
void BM_FramesDrawnAt30fps(benchmark::State& state) {
    // 90 frames at 33333 µs apart is about three seconds per run.
    constexpr int kFrames = 90;
    Stage stage(1920, 1080);
    if (!stage.widget) {
        state.SkipWithError("the Qt presenter did not make a video widget");
        return;
    }
    auto frames = std::array{MakeFrame(1920, 1080, 1), MakeFrame(1920, 1080, 2)};
    double drawn = 0, delivered = 0, publishMaxUs = 0, publishMedianUs = 0;
    for (auto _ : state) {
        uint64_t drawnBefore = stage.widget->framesDrawn();
        uint64_t publishedBefore = stage.surface->published();
        std::atomic<bool> done{false};
        std::vector<int64_t> publishNs(kFrames);
        std::thread streaming([&] {
            using clock = std::chrono::steady_clock;
            auto next = clock::now();
            for (int i = 0; i < kFrames; ++i) {
                // Pacing of a 30 fps camera, not synchronisation.
                std::this_thread::sleep_until(next);
                // The deadline advances from the previous deadline, not from now, so a late wake
                // does not shift later frames.
                next += std::chrono::microseconds(33333);
                auto t0 = clock::now();
                stage.surface->Publish(frames[i & 1]);
                publishNs[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - t0).count();
            }
            done.store(true);
            // Wakes the GUI thread after done is set, so its WaitForInput returns and the loop
            // sees done.
            tarnelo::UserModel::Get().WakePresenter();
        });
        while (!done.load()) tarnelo::UserModel::Get().presenter().WaitForInput();
        streaming.join();
        // Handles any draw still queued before the counts are read.
        QCoreApplication::processEvents();
        drawn += static_cast<double>(stage.widget->framesDrawn() - drawnBefore);
        delivered += static_cast<double>(stage.surface->published() - publishedBefore);
        // The machine is shared: the maximum includes the streaming thread being descheduled.
        std::sort(publishNs.begin(), publishNs.end());
        publishMaxUs = std::max(publishMaxUs, publishNs.back() / 1000.0);
        // With 90 sorted samples the median is index 45.
        publishMedianUs = publishNs[kFrames / 2] / 1000.0;
    }
    state.counters["delivered"] = delivered;
    state.counters["drawn"] = drawn;
    // Zero when nothing was delivered, avoiding a division by zero.
    state.counters["drawn_ratio"] = delivered ? drawn / delivered : 0;
    state.counters["publish_median_us"] = publishMedianUs;
    state.counters["publish_max_us"] = publishMaxUs;
}
BENCHMARK(BM_FramesDrawnAt30fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Overwrite flag 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static so the arguments handed to InstallQtPresenter stay valid for the rest of the run.
    static int qtArgc = 1;
    static char name[] = "presenter_qt";
    static char* qtArgv[] = {name, nullptr};
    // The GUI thread is recorded before the presenter is installed.
    tarnelo::UserModel::Get().SetGuiThread();
    if (!tarnelo::InstallQtPresenter(qtArgc, qtArgv)) return 1;
    // Qt got its own fixed arguments; the benchmark library parses the real command line.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
