// Running, stopping and taking apart the current graph.
#include "camera/camera_context.h"
#include "camera/com_use.h"
#include "camera/graph_teardown.h"

// Runs the graph through its media control and stores Run's result in runResult, which may be
// null. Returns 1 only when Run succeeded. With no graph or no media control, the stored result
// stays E_FAIL.
int RunGraph(CameraContext* context, HRESULT* runResult) {
    HRESULT ignored;
    if (runResult == NULL) runResult = &ignored;
    *runResult = E_FAIL;
    if (context->graph == NULL) return 0;
    IMediaControl* control = NULL;
    if (context->graph->QueryInterface(IID_IMediaControl, (void**)&control) != S_OK || control == NULL) return 0;
    *runResult = control->Run();
    // A graph that did not start is not left half running.
    if (FAILED(*runResult)) control->Stop();
    control->Release();
    return SUCCEEDED(*runResult) ? 1 : 0;
}

int StopGraph(CameraContext* context) {
    // No graph counts as already stopped.
    if (context->graph == NULL) return 1;
    IMediaControl* control = NULL;
    if (context->graph->QueryInterface(IID_IMediaControl, (void**)&control) != S_OK || control == NULL) return 0;
    control->Stop();
    control->Release();
    return 1;
}

// Walks each output pin of the filter depth first. Each downstream filter first loses its own
// downstream filters, then both pins of the link are disconnected and the filter is removed from
// the graph. The filter passed in stays in the graph.
void RemoveDownstream(CameraContext* context, IBaseFilter* filter) {
    if (filter == NULL || context->graph == NULL) return;
    IEnumPins* pins = NULL;
    if (filter->EnumPins(&pins) != S_OK || pins == NULL) return;
    pins->Reset();
    IPin* pin = NULL;
    while (pins->Next(1, &pin, NULL) == S_OK) {
        if (pin == NULL) continue;
        int peerInfoFailed = 0;
        IPin* peer = NULL;
        pin->ConnectedTo(&peer);
        if (peer != NULL) {
            PIN_INFO info;
            ZeroMemory(&info, sizeof(info));
            if (peer->QueryPinInfo(&info) == S_OK) {
                if (info.dir == PINDIR_INPUT) {
                    RemoveDownstream(context, info.pFilter);
                    context->graph->Disconnect(peer);
                    // Both ends are disconnected, since disconnecting one pin leaves its peer
                    // still marked as connected.
                    context->graph->Disconnect(pin);
                    context->graph->RemoveFilter(info.pFilter);
                }
                // QueryPinInfo returned the filter with a reference added, which is dropped here.
                if (info.pFilter != NULL) info.pFilter->Release();
            } else {
                peerInfoFailed = 1;
            }
            peer->Release();
        }
        pin->Release();
        pin = NULL;
        // A peer whose pin info cannot be read ends the walk over the rest of this filter's pins.
        if (peerInfoFailed) break;
    }
    pins->Release();
}

// Each member is cleared after its release, so a repeated call releases nothing twice.
void ReleaseGraphObjects(CameraContext* context) {
    if (context->graph != NULL) {
        context->graph->Release();
        context->graph = NULL;
    }
    if (context->grabberFilter != NULL) {
        context->grabberFilter->Release();
        context->grabberFilter = NULL;
    }
    if (context->grabber != NULL) {
        context->grabber->Release();
        context->grabber = NULL;
    }
    if (context->grabFormat != NULL) {
        // The grab format is a task-memory block, not an interface, so it is freed instead of
        // released.
        CoTaskMemFree(context->grabFormat);
        context->grabFormat = NULL;
    }
    if (context->fileSink != NULL) {
        context->fileSink->Release();
        context->fileSink = NULL;
    }
    if (context->encoder != NULL) {
        context->encoder->Release();
        context->encoder = NULL;
    }
    if (context->videoWindow != NULL) {
        context->videoWindow->Release();
        context->videoWindow = NULL;
    }
}

// Strips the camera's downstream filters before the graph goes, then drops the builder. The camera
// stays bound for the next build. Always returns 1.
int ReleaseGraph(CameraContext* context) {
    if (context->camera != NULL) RemoveDownstream(context, context->camera);
    ReleaseGraphObjects(context);
    if (context->builder != NULL) {
        context->builder->Release();
        context->builder = NULL;
    }
    return 1;
}

// Unlike ReleaseGraph, it does not disconnect filters first. It also releases the camera and then
// ends COM use, last, so that every interface is released while COM is still in use.
void ReleaseAll(CameraContext* context) {
    ReleaseGraphObjects(context);
    if (context->builder != NULL) {
        context->builder->Release();
        context->builder = NULL;
    }
    if (context->camera != NULL) {
        context->camera->Release();
        context->camera = NULL;
    }
    EndComUse();
}
