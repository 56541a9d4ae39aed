/*
 * Counts the current run of damaged frames in inRun_: Damaged logs only the first of a run, and
 * Good reports the run's length before resetting it.
 */
#include "media/damaged_frames.h"

#include <cstdarg>
#include <cstdio>

namespace tarnelo {

void DamagedFrames::Damaged(const char* format, ...) {
    if (inRun_++ > 0) return;
    char cause[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(cause, sizeof cause, format, args);
    va_end(args);
    TLOG_ERROR(category_, "damaged %s frame dropped: %s (more in a row are counted, not logged)", kind_, cause);
}

// A run of one was already fully logged; three damaged frames then a good one log the cause once,
// then a count of 3.
void DamagedFrames::Good() {
    if (inRun_ > 1)
        TLOG_WARNING(category_, "%llu damaged %s frames in a row were dropped", static_cast<unsigned long long>(inRun_),
                     kind_);
    inRun_ = 0;
}

}  // namespace tarnelo
