// Reading and making the VIDEOINFOHEADER media types the video filters exchange.
#ifndef TARNELO_DSHOW_FILTERS_VIDEO_FORMAT_H
#define TARNELO_DSHOW_FILTERS_VIDEO_FORMAT_H

#include <dshow.h>

#include "dshow/media_type.h"
#include "media/frame_format.h"

namespace tarnelo {

// The frame a video type carries and its frame duration (0 when unknown). False when the type is not
// MEDIATYPE_Video with a full VIDEOINFOHEADER, or its subtype or size is not one the engines handle.
bool ReadVideoFormat(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* frameDuration = nullptr);

// A video type for the frame at this frame duration (RGB bottom-up gets a positive height).
MediaType VideoTypeFor(const FrameFormat& frame, REFERENCE_TIME frameDuration);

class FrameConverter;

// Streaming thread. Converts the frame of sample `in` (of type inType) into sample `out` (of type outType).
// S_FALSE drops a broken or empty frame and the stream goes on; `who` names the filter in the log.
HRESULT ConvertSample(FrameConverter& converter, const char* who, const AM_MEDIA_TYPE& inType, IMediaSample* in,
                      const AM_MEDIA_TYPE& outType, IMediaSample* out);

// The time of a sample in frames since `origin`, rounded; -1 when the sample has no time.
int64_t FrameNumberOf(IMediaSample* sample, REFERENCE_TIME origin, REFERENCE_TIME frameDuration);

}  // namespace tarnelo

#endif
