/*
 * Defines the one shared camera record, zero-filled as a global.
 */
#include "camera/camera_context.h"

CameraContext g_cameraContext;
