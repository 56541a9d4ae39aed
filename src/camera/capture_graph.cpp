// Turns the record's flags into a capture graph around the bound camera, then hands the video window to the
// main window and sizes it to the camera's frame. The caller starts the graph.
#include <stdio.h>

#include "camera/camera_context.h"
#include "camera/media_type_blocks.h"
#include "camera/output_files.h"

static const WCHAR kDeviceFilterName[] = TEXT("Device Filter");
static const WCHAR kGrabberName[] = TEXT("Sample Grabber");
static const WCHAR kEncoderName[] = TEXT("Encoder");

static HRESULT RenderCapture(CameraContext* context, const GUID* type, IBaseFilter* intermediate, IBaseFilter* sink) {
    return context->builder->RenderStream(&PIN_CATEGORY_CAPTURE, type, context->camera, intermediate, sink);
}

static void RenderPreview(CameraContext* context) {
    context->builder->RenderStream(&PIN_CATEGORY_PREVIEW, NULL, context->camera, NULL, NULL);
}

// The grabber accepts only 24-bit RGB video.
static void CreateGrabber(CameraContext* context) {
    CoCreateInstance(CLSID_SampleGrabber, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IBaseFilter,
                     (void**)&context->grabberFilter);
    if (context->grabberFilter == NULL) return;
    context->grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&context->grabber);
    if (context->grabber == NULL) return;
    AM_MEDIA_TYPE type;
    ZeroMemory(&type, sizeof(type));
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    context->grabber->SetMediaType(&type);
}

// The graph tells the main window of its events, so that a recording that fails while it runs is seen.
static void NotifyWindowOfEvents(CameraContext* context, HWND window) {
    IMediaEventEx* events = NULL;
    if (FAILED(context->graph->QueryInterface(IID_IMediaEventEx, (void**)&events)) || events == NULL) return;
    events->SetNotifyWindow((OAHWND)window, WM_GRAPH_EVENT, 0);
    events->Release();
}

// Graph, builder and the camera in the graph; 0 when any of them is missing.
static int CreateGraph(CameraContext* context, HWND window) {
    CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                     (void**)&context->graph);
    if (context->graph != NULL) NotifyWindowOfEvents(context, window);
    CoCreateInstance(CLSID_CaptureGraphBuilder2, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                     IID_ICaptureGraphBuilder2, (void**)&context->builder);
    if (context->graph == NULL || context->builder == NULL) return 0;
    if (context->builder->SetFiltergraph(context->graph) != S_OK) return 0;
    return context->graph->AddFilter(context->camera, kDeviceFilterName) == S_OK;
}

// Takes the grabber's connected type; its format block now belongs to the record.
static int TakeGrabFormat(CameraContext* context) {
    AM_MEDIA_TYPE type;
    ZeroMemory(&type, sizeof(type));
    if (context->grabber->GetConnectedMediaType(&type) != S_OK) return 0;
    if (type.pUnk != NULL) type.pUnk->Release();
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat != NULL) {
        context->grabFormat = (VIDEOINFOHEADER*)type.pbFormat;
        return 1;
    }
    // A block too small for the header would be read past its end by every snapshot.
    if (type.pbFormat != NULL) CoTaskMemFree(type.pbFormat);
    return 0;
}

// The video path's last component ends in the container's extension: replaced when it has another one,
// appended when it has none. Returns 0, leaving the path as it was, when the result would not fit.
static int UseContainerEnding(WCHAR* path, LPCWSTR extension) {
    int length = lstrlenW(path);
    int start = length;
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
    int dot = -1;
    // A leading dot names the file; it does not start an extension.
    for (int i = length - 1; i > start; --i) {
        if (path[i] == '.') {
            dot = i;
            break;
        }
    }
    int extensionLength = lstrlenW(extension);
    if (dot >= 0 && length - dot - 1 == extensionLength) {
        int same = 1;
        for (int i = 0; i < extensionLength; ++i) {
            WCHAR c = path[dot + 1 + i];
            if (c >= 'A' && c <= 'Z') c = (WCHAR)(c - 'A' + 'a');
            if (c != extension[i]) same = 0;
        }
        if (same) return 1;  // kept as typed, whatever its case
    }
    int base = dot >= 0 ? dot : length;
    if (base + 1 + extensionLength > CAMERA_PATH_UNITS - 1) return 0;
    path[base] = '.';
    for (int i = 0; i < extensionLength; ++i) path[base + 1 + i] = extension[i];
    path[base + 1 + extensionLength] = 0;
    return 1;
}

// The file branch writes a file of its own, never one that is already there, named for what it holds.
static int ReserveRecordingFile(CameraContext* context, LPCWSTR extension) {
    if (!UseContainerEnding(context->videoPath, extension)) {
        context->recordingError = ERROR_FILENAME_EXCED_RANGE;
    } else {
        context->recordingError = ReserveFreeFileName(context->videoPath, context->recordingPath, CAMERA_PATH_UNITS);
        if (context->recordingError == ERROR_SUCCESS) return 1;
    }
    // The name that was tried, for the message.
    lstrcpynW(context->recordingPath, context->videoPath, CAMERA_PATH_UNITS);
    return 0;
}

// The grabber on the capture stream for snapshots, and the preview.
static GraphResult BuildPreviewWithGrabber(CameraContext* context) {
    if (context->grabberFilter == NULL || context->grabber == NULL) return GraphCaptureRenderFailed;
    context->graph->AddFilter(context->grabberFilter, kGrabberName);
    if (RenderCapture(context, NULL, NULL, context->grabberFilter) != S_OK) return GraphCaptureRenderFailed;
    RenderPreview(context);
    if (!TakeGrabFormat(context)) {
        printf("GetConnectedMediaType failed.\n");
        return GraphNoConnectedType;
    }
    context->grabber->SetBufferSamples(TRUE);
    return GraphOkNoEncoder;
}

// The grabber on the capture stream on its way to an AVI file, and the preview; the file gets frames only
// while recording.
static GraphResult BuildPreviewWithGrabberAndAviFile(CameraContext* context) {
    if (context->grabberFilter == NULL || context->grabber == NULL) return GraphCaptureRenderFailed;
    context->graph->AddFilter(context->grabberFilter, kGrabberName);
    if (!ReserveRecordingFile(context, TEXT("avi")) ||
        context->builder->SetOutputFileName(&MEDIASUBTYPE_Avi, context->recordingPath, &context->fileSink, NULL) !=
            S_OK ||
        context->fileSink == NULL) {
        printf("Set File Name/Path Failed.\n");
        return GraphNoFileName;
    }
    if (RenderCapture(context, NULL, context->grabberFilter, context->fileSink) != S_OK)
        return GraphCaptureRenderFailed;
    RenderPreview(context);
    if (!TakeGrabFormat(context)) printf("GetConnectedMediaType failed.\n");
    context->grabber->SetBufferSamples(TRUE);
    if (context->recording == 0) HoldCaptureStream(context);
    return GraphOkNoEncoder;
}

// The capture stream through an encoder into an MPEG file (an AVI file when no encoder is installed), and
// the preview; the file gets frames only while recording.
static GraphResult BuildPreviewWithRecording(CameraContext* context, int* encoderUsed) {
    if (FindVideoEncoder(&context->encoder)) context->graph->AddFilter(context->encoder, kEncoderName);
    if (context->encoder == NULL) {
        if (!ReserveRecordingFile(context, TEXT("avi"))) return GraphNoFileName;
        context->builder->SetOutputFileName(&MEDIASUBTYPE_Avi, context->recordingPath, &context->fileSink, NULL);
        // Without a file sink the builder would render the capture stream to a window and record nothing.
        if (context->fileSink == NULL) return GraphAviRenderFailed;
        if (RenderCapture(context, &MEDIATYPE_Video, NULL, context->fileSink) != S_OK) return GraphAviRenderFailed;
    } else {
        if (!ReserveRecordingFile(context, TEXT("mpg"))) return GraphNoFileName;
        IFileSinkFilter* sink = NULL;
        context->builder->SetOutputFileName(&CLSID_FileWriter, context->recordingPath, &context->fileSink, &sink);
        if (sink != NULL) sink->Release();
        if (context->fileSink == NULL) return GraphEncoderRenderFailed;
        if (RenderCapture(context, &MEDIATYPE_Video, context->encoder, context->fileSink) != S_OK)
            return GraphEncoderRenderFailed;
        *encoderUsed = 1;
    }
    RenderPreview(context);
    if (context->recording == 0) HoldCaptureStream(context);
    return GraphOkNoEncoder;
}

// Video window as a child of the main window; the main window's client area takes the frame size.
static GraphResult AttachVideoWindow(CameraContext* context, HWND window) {
    IAMStreamConfig* config = NULL;
    if (context->builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, context->camera, IID_IAMStreamConfig,
                                        (void**)&config) != S_OK ||
        config == NULL)
        return GraphNoStreamConfig;
    AM_MEDIA_TYPE* format = NULL;
    if (config->GetFormat(&format) != S_OK || format == NULL) {
        config->Release();
        return GraphNoFormat;
    }
    if (format->pbFormat == NULL || format->cbFormat < sizeof(VIDEOINFOHEADER)) {
        // No header to read the frame size from.
        FreeHandedOutMediaType(format);
        config->Release();
        return GraphNoFormat;
    }
    VIDEOINFOHEADER* info = (VIDEOINFOHEADER*)format->pbFormat;
    LONG width = info->bmiHeader.biWidth;
    LONG height = info->bmiHeader.biHeight;

    context->graph->QueryInterface(IID_IVideoWindow, (void**)&context->videoWindow);
    if (context->videoWindow != NULL) {
        context->videoWindow->put_Owner((OAHWND)window);
        context->videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
    }
    RECT rect = {0, 0, width, height};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, TRUE);
    SetWindowPos(window, HWND_TOP, 0, 0, rect.right - rect.left, rect.bottom - rect.top, SWP_NOMOVE);
    if (context->videoWindow != NULL) {
        context->videoWindow->SetWindowPosition(0, 0, rect.right, rect.bottom);
        context->videoWindow->SetWindowForeground(OATRUE);
        context->videoWindow->put_Visible(OATRUE);
    }
    config->Release();
    FreeHandedOutMediaType(format);
    return GraphOkNoEncoder;
}

GraphResult BuildCaptureGraph(CameraContext* context, HWND window) {
    context->recordingPath[0] = 0;
    context->recordingError = ERROR_SUCCESS;
    if (context->videoPath[0] == 0) return GraphNoFileName;
    if (context->camera == NULL) return GraphNoCamera;

    if (context->grabberWanted == 1) CreateGrabber(context);
    int graphReady = CreateGraph(context, window);

    int encoderUsed = 0;
    GraphResult result;
    if (context->grabberWanted == 1 && context->captureMode == 0) {
        result = graphReady ? BuildPreviewWithGrabber(context) : GraphCaptureRenderFailed;
    } else if (context->grabberWanted == 1) {
        result = graphReady ? BuildPreviewWithGrabberAndAviFile(context) : GraphCaptureRenderFailed;
    } else if (context->captureMode == 1) {
        result = graphReady ? BuildPreviewWithRecording(context, &encoderUsed) : GraphAviRenderFailed;
    } else {  // the preview alone
        if (graphReady) RenderPreview(context);
        result = graphReady ? GraphOkNoEncoder : GraphNoStreamConfig;
    }
    if (result != GraphOkNoEncoder) return result;

    result = AttachVideoWindow(context, window);
    if (result != GraphOkNoEncoder) return result;
    return encoderUsed ? GraphOkEncoder : GraphOkNoEncoder;
}

void HoldCaptureStream(CameraContext* context) {
    if (context->builder == NULL) return;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    context->builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, NULL, &start, &stop, 0, 0);
}
