/*
 * Registers the filter graph and the capture graph builder under their class IDs, so
 * CoCreateInstance can create either.
 */
#include "dshow/graph/graph_classes.h"

#include "com/class_registry.h"
#include "dshow/graph/capture_graph_builder.h"
#include "dshow/graph/filter_graph.h"

namespace tarnelo {

void RegisterGraphClasses() {
    RegisterComObjectClass<FilterGraph>(CLSID_FilterGraph);
    RegisterComObjectClass<CaptureGraphBuilder>(CLSID_CaptureGraphBuilder2);
}

}  // namespace tarnelo
