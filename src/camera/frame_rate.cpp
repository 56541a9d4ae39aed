// The capture pin's frame rate, read from and written to its current format.
#include "camera/camera_context.h"
#include "camera/media_type_blocks.h"

// Reference times count 100-nanosecond units, so 10,000,000 of them make one second.
static const LONGLONG kUnitsPerSecond = 10000000;

// Finds the stream configuration of the camera's video capture pin through the builder. Returns
// null when there is no builder or the search fails. The caller releases what it gets.
static IAMStreamConfig* FindStreamConfig() {
    CameraContext* context = &g_cameraContext;
    if (context->builder == NULL) return NULL;
    IAMStreamConfig* config = NULL;
    if (context->builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, context->camera, IID_IAMStreamConfig,
                                        (void**)&config) != S_OK)
        return NULL;
    return config;
}

// Only a VideoInfo format block large enough for the whole header is read; any other format gives
// null.
static VIDEOINFOHEADER* VideoInfoOf(AM_MEDIA_TYPE* type) {
    if (type->formattype != FORMAT_VideoInfo || type->pbFormat == NULL || type->cbFormat < sizeof(VIDEOINFOHEADER))
        return NULL;
    return (VIDEOINFOHEADER*)type->pbFormat;
}

// Returns -1 when the format cannot be had or holds no usable duration.
float GetFrameRate() {
    IAMStreamConfig* config = FindStreamConfig();
    if (config == NULL) return -1.0f;
    AM_MEDIA_TYPE* type = NULL;
    if (config->GetFormat(&type) != S_OK || type == NULL) {
        config->Release();
        return -1.0f;
    }
    float rate = -1.0f;
    VIDEOINFOHEADER* info = VideoInfoOf(type);
    // A duration of 0 or less gives no rate.
    if (info != NULL && info->AvgTimePerFrame > 0) rate = (float)(kUnitsPerSecond / info->AvgTimePerFrame);
    FreeHandedOutMediaType(type);
    config->Release();
    return rate;
}

int SetFrameRate(float framesPerSecond) {
    IAMStreamConfig* config = FindStreamConfig();
    if (config == NULL) return 0;
    AM_MEDIA_TYPE* type = NULL;
    if (config->GetFormat(&type) != S_OK || type == NULL) {
        config->Release();
        return 0;
    }
    // A format that is not VideoInfo is left unwritten, and the result stays 1.
    int result = 1;
    VIDEOINFOHEADER* info = VideoInfoOf(type);
    if (info != NULL) {
        // 30 frames per second gives 333333.33 units, written truncated as 333333. A negative rate
        // gives a negative duration and fails the range test below, and so does a NaN.
        double duration = (double)kUnitsPerSecond / (double)framesPerSecond;
        // A rate of 0 or infinity, or one whose duration has no 64-bit value, cannot be written.
        if (!(duration >= 1.0 && duration < 9.2e18)) {
            result = 0;
        } else {
            info->AvgTimePerFrame = (REFERENCE_TIME)duration;
            if (config->SetFormat(type) != S_OK) result = 0;
        }
    }
    FreeHandedOutMediaType(type);
    config->Release();
    return result;
}
