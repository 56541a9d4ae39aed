// The one camera record and every camera operation.
#ifndef TARNELO_CAMERA_CONTEXT_H
#define TARNELO_CAMERA_CONTEXT_H

// The program bounds its own string writes; keep lstrcpyW, lstrcatW and wsprintfW usable after dshow.h.
#define NO_DSHOW_STRSAFE
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#define CAMERA_PATH_UNITS 260
// Posted to the main window when the graph has events waiting (a file that can no longer be written).
#define WM_GRAPH_EVENT (WM_APP + 1)

struct CameraContext {
    INT previewOn;      // the graph has been started by the Preview command
    INT grabberWanted;  // the next build inserts the Sample Grabber; Snap acts only while set
    INT captureMode;    // the next build writes the capture stream to the video file
    INT recording;      // recording is in progress
    INT cameraReady;    // discovery succeeded
    IGraphBuilder* graph;
    ICaptureGraphBuilder2* builder;
    IBaseFilter* camera;  // survives rebuilds
    IBaseFilter* fileSink;
    IBaseFilter* encoder;
    IBaseFilter* grabberFilter;
    ISampleGrabber* grabber;
    VIDEOINFOHEADER* grabFormat;  // owned; heads every snapshot file
    IVideoWindow* videoWindow;
    WCHAR snapPattern[CAMERA_PATH_UNITS];
    WCHAR videoPath[CAMERA_PATH_UNITS];
    INT snapCount;
    // Beyond the record's own fields:
    WCHAR recordingPath[CAMERA_PATH_UNITS];  // the file the file branch writes: a free name made from videoPath
    DWORD recordingError;                    // why the last build could not create that file, or 0
};

// The single instance, zero-filled before start-up.
extern CameraContext g_cameraContext;

typedef BYTE GraphResult;
static const GraphResult GraphOkEncoder = 1;
static const GraphResult GraphOkNoEncoder = 2;
static const GraphResult GraphNoCamera = 16;
static const GraphResult GraphCaptureRenderFailed = 17;
static const GraphResult GraphNoConnectedType = 18;
static const GraphResult GraphNoStreamConfig = 19;
static const GraphResult GraphNoFormat = 20;
static const GraphResult GraphNoFileName = 21;
static const GraphResult GraphAviRenderFailed = 32;
static const GraphResult GraphEncoderRenderFailed = 33;

// Discovery and the encoder search.
int FindCamera(CameraContext* context);
bool FindVideoEncoder(IBaseFilter** encoder);

// Graph construction, control and teardown.
GraphResult BuildCaptureGraph(CameraContext* context, HWND window);
void HoldCaptureStream(CameraContext* context);
// runResult (may be null) receives what Run said; a graph that would not run is stopped again.
int RunGraph(CameraContext* context, HRESULT* runResult = NULL);
int StopGraph(CameraContext* context);
void RemoveDownstream(CameraContext* context, IBaseFilter* filter);
int ReleaseGraph(CameraContext* context);
void ReleaseAll(CameraContext* context);

// Snapshots.
// fileResult (may be null) receives S_OK once a complete file is in place under fileName, else why not.
// replace: an earlier file under that name is replaced whole; otherwise it is never replaced.
int SnapToBitmap(CameraContext* context, LPCWSTR fileName, int replace, HRESULT* fileResult);
HRESULT WriteBitmapFile(LPCWSTR fileName, DWORD pixelBytes, const BITMAPINFOHEADER* header, const BYTE* pixels);

// Frame rate of the capture pin, on the single instance.
float GetFrameRate();
int SetFrameRate(float framesPerSecond);

// The driver's property pages.
int ShowFilterProperties(CameraContext* context, HWND owner);
// rebuilt (may be null) receives the rebuild's result, 0 when the graph was not taken apart; ran (may be
// null) what running the new graph said, S_OK when it was not run.
int ShowPinProperties(CameraContext* context, HWND owner, GraphResult* rebuilt = NULL, HRESULT* ran = NULL);

#endif
