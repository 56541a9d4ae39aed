// The driver's own settings pages in the platform's modal property frame.
#include <olectl.h>

#include "camera/camera_context.h"
#include "camera/graph_teardown.h"

// Shows the object's pages, if it lists any, and returns when the user has closed the frame.
static void OpenPropertyFrame(IUnknown* object, ISpecifyPropertyPages* pages, HWND owner) {
    CAUUID list;
    ZeroMemory(&list, sizeof(list));
    if (SUCCEEDED(pages->GetPages(&list)) && list.cElems > 0 && list.pElems != NULL) {
        OleCreatePropertyFrame(owner, 30, 30, NULL, 1, &object, list.cElems, list.pElems, 0, 0, NULL);
    }
    if (list.pElems != NULL) CoTaskMemFree(list.pElems);
}

int ShowFilterProperties(CameraContext* context, HWND owner) {
    if (context->camera == NULL) return 0;
    ISpecifyPropertyPages* pages = NULL;
    if (FAILED(context->camera->QueryInterface(IID_ISpecifyPropertyPages, (void**)&pages)) || pages == NULL) return 0;
    OpenPropertyFrame(context->camera, pages, owner);
    pages->Release();
    return 1;
}

// A fresh builder and graph for the current flags, running again if Preview was on.
static void RebuildGraph(CameraContext* context, HWND owner, GraphResult* rebuilt, HRESULT* ran) {
    if (context->builder != NULL) {
        context->builder->Release();
        context->builder = NULL;
    }
    *rebuilt = BuildCaptureGraph(context, owner);
    if (context->previewOn == 1) RunGraph(context, ran);
}

int ShowPinProperties(CameraContext* context, HWND owner, GraphResult* rebuilt, HRESULT* ran) {
    GraphResult ignoredResult;
    HRESULT ignoredRun;
    if (rebuilt == NULL) rebuilt = &ignoredResult;
    if (ran == NULL) ran = &ignoredRun;
    *rebuilt = 0;
    *ran = S_OK;
    if (context->camera == NULL) return 0;
    if (context->previewOn == 1 && StopGraph(context) == 0) return 0;

    RemoveDownstream(context, context->camera);
    ReleaseGraphObjects(context);

    // Whatever stops the pages from opening, the graph comes back: a torn-down graph would leave the window
    // without a picture, and the next Preview would end the program.
    if (context->builder == NULL) {
        RebuildGraph(context, owner, rebuilt, ran);
        return 0;
    }
    IAMStreamConfig* config = NULL;
    if (FAILED(context->builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, context->camera,
                                               IID_IAMStreamConfig, (void**)&config)) ||
        config == NULL) {
        RebuildGraph(context, owner, rebuilt, ran);
        return 0;
    }
    ISpecifyPropertyPages* pages = NULL;
    if (FAILED(config->QueryInterface(IID_ISpecifyPropertyPages, (void**)&pages)) || pages == NULL) {
        config->Release();
        RebuildGraph(context, owner, rebuilt, ran);
        return 0;
    }
    OpenPropertyFrame(config, pages, owner);
    pages->Release();
    config->Release();
    RebuildGraph(context, owner, rebuilt, ran);
    return 1;
}
