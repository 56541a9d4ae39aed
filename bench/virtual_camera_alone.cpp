// The virtual camera alone, as the preview benchmark's "our source" figure: it streams at its rate into a
// sink that takes every frame and does nothing, in a process of its own, until SIGTERM or SIGINT; then it
// prints the frames it delivered. The format comes from the environment as for the viewer
// (TARNELO_VIRTUAL_CAMERA_FORMAT). Run by bench/preview_cpu.sh.
#include <csignal>
#include <cstdio>

#include <dshow.h>

#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/base/sink_filter.h"
#include "entry/platform_classes.h"

namespace tarnelo {
namespace {

constexpr GUID CLSID_BenchNullSink = {0xbe7c0002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

class NullSink final : public SinkFilter {
public:
    NullSink() : SinkFilter(CLSID_BenchNullSink) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT Render(IMediaSample*) override { return S_OK; }
};

int Run() {
    // Blocked before any thread starts, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    ComPtr<IBaseFilter> camera;
    if (CreateVirtualCamera(VirtualCameraOptionsFromEnvironment(), IID_IBaseFilter, camera.put_void()) != S_OK)
        return 1;
    ComPtr<IGraphBuilder> graph;
    if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()) != S_OK)
        return 1;
    auto sink = MakeComObject<NullSink>();
    graph->AddFilter(camera.get(), u"Device Filter");
    graph->AddFilter(sink.get(), u"Null Sink");
    auto* vc = static_cast<VirtualCamera*>(camera.get());
    if (graph->ConnectDirect(vc->pin(), sink->input(), nullptr) != S_OK) {
        std::fprintf(stderr, "the camera does not connect to the null sink\n");
        return 1;
    }
    auto control = graph.as<IMediaControl>();
    if (control->Run() != S_OK) return 1;
    int signal = 0;
    sigwait(&stop, &signal);
    control->Stop();
    std::printf("delivered %llu skipped %llu\n", static_cast<unsigned long long>(vc->framesDelivered()),
                static_cast<unsigned long long>(vc->framesSkipped()));
    return 0;
}

}  // namespace
}  // namespace tarnelo

int main() {
    tarnelo::RegisterPlatformClasses();
    return tarnelo::Run();
}
