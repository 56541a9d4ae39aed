#include "dshow/engine_classes.h"

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/filters/sample_grabber.h"
#include "dshow/filters/smart_tee.h"
#include "dshow/filters/video_renderer.h"
#include "dshow/graph/capture_graph_builder.h"
#include "dshow/graph/filter_graph.h"

namespace tarnelo {

namespace {
template <class T>
void Register(REFCLSID clsid) {
    RegisterComClass(clsid, [](REFIID riid, void** ppv) {
        ComPtr<T> object = MakeComObject<T>();
        return object->QueryInterface(riid, ppv);
    });
}
}  // namespace

void RegisterEngineClasses() {
    Register<FilterGraph>(CLSID_FilterGraph);
    Register<CaptureGraphBuilder>(CLSID_CaptureGraphBuilder2);
    Register<SampleGrabber>(CLSID_SampleGrabber);
    Register<SmartTee>(CLSID_SmartTee);
    Register<VideoRenderer>(CLSID_VideoRenderer);
}

}  // namespace tarnelo
