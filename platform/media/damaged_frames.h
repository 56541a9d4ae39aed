// A run of damaged frames, logged once: its first frame with the cause, and its length when a good frame ends it.
// A camera on a busy bus can send many in a row; a line per frame would bury everything else in the log.
#ifndef TARNELO_PLATFORM_MEDIA_DAMAGED_FRAMES_H
#define TARNELO_PLATFORM_MEDIA_DAMAGED_FRAMES_H

#include <cstdint>

#include "log.h"

namespace tarnelo {

// Used by one decoder, on its streaming thread.
class DamagedFrames {
public:
    // kind names the frames in the log ("MJPEG", "H.264"); category is the log's.
    DamagedFrames(const char* category, const char* kind) : category_(category), kind_(kind) {}

    // A frame that does not decode; the cause is logged for the first of a run only.
    void Damaged(const char* format, ...) __attribute__((format(TARNELO_PRINTF_FORMAT, 2, 3)));
    // A frame that decoded: ends a run.
    void Good();

    uint64_t inRun() const { return inRun_; }

private:
    const char* category_;
    const char* kind_;
    uint64_t inRun_ = 0;
};

}  // namespace tarnelo

#endif
