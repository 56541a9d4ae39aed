/*
 * Filters messages by a level threshold that is taken once from TARNELO_LOG, and writes each
 * message to stderr with its level and category. LogWrite itself does not filter; LogEnabled is
 * the check.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarnelo {
namespace {

LogLevel ThresholdFromEnvironment() {
    const char* value = std::getenv("TARNELO_LOG");
    // Unset or unrecognized values fall back to Error, so by default only errors pass.
    if (!value) return LogLevel::Error;
    static const struct {
        const char* name;
        LogLevel level;
    } names[] = {{"debug", LogLevel::Debug},
                 {"info", LogLevel::Info},
                 {"warning", LogLevel::Warning},
                 {"error", LogLevel::Error},
                 {"none", LogLevel::None}};
    for (const auto& n : names)
        if (std::strcmp(value, n.name) == 0) return n.level;
    return LogLevel::Error;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        // Error, and any other level including None, prints as "error".
        default: return "error";
    }
}

}  // namespace

bool LogEnabled(LogLevel level) {
    // Read on the first call only, so later changes to the environment have no effect. A message
    // at level None is never enabled.
    static const LogLevel threshold = ThresholdFromEnvironment();
    return level >= threshold && level != LogLevel::None;
}

void LogWrite(LogLevel level, const char* category, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are truncated to 1023 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One call per line: the C library locks the stream for each call, on every platform we build for.
    std::fprintf(stderr, "tarnelo %s [%s] %s\n", LevelName(level), category, line);
}

}  // namespace tarnelo
