// Shared by the teardowns: releases and clears graph, grabber filter, grabber (with its format block),
// file sink, encoder and video window, in that order. Builder and camera stay.
#ifndef TARNELO_GRAPH_TEARDOWN_H
#define TARNELO_GRAPH_TEARDOWN_H

#include "camera/camera_context.h"

void ReleaseGraphObjects(CameraContext* context);

#endif
