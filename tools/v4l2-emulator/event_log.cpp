/*
 * Writes the emulator's event record. Log() builds one EventLog on first use, and that EventLog
 * opens the V4L2_EMULATOR_LOG file for appending. Each Line() then formats one newline-ended line
 * into that file, and also onto standard error while V4L2_EMULATOR_VERBOSE is set.
 */
#include "event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "real_calls.h"

namespace v4l2emu {

std::string FourccText(uint32_t f) {
    // Lowest byte first, so the code of V4L2_PIX_FMT_YUYV reads back as "YUYV".
    char c[5] = {static_cast<char>(f & 0xFF), static_cast<char>((f >> 8) & 0xFF), static_cast<char>((f >> 16) & 0xFF),
                 static_cast<char>((f >> 24) & 0xFF), 0};
    return c;
}

EventLog::EventLog() {
    // With the variable unset or empty, fd_ stays -1 and lines go only to standard error, if
    // anywhere.
    if (const char* path = std::getenv("V4L2_EMULATOR_LOG"); path && *path)
        fd_ = real::Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void EventLog::Line(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    if (n < 0) return;
    // Longer text is cut to 510 characters so that the newline still fits in the buffer.
    n = std::min<int>(n, sizeof text - 2);
    text[n++] = '\n';
    if (fd_ >= 0) (void)!write(fd_, text, static_cast<size_t>(n));
    if (std::getenv("V4L2_EMULATOR_VERBOSE")) (void)!write(2, text, static_cast<size_t>(n));
}

EventLog& Log() {
    static EventLog* log = new EventLog;  // lives until the process ends, past static destruction
    return *log;
}

}  // namespace v4l2emu
