// The platform's one log facility: a category per module, levels, quiet by default.
// TARNELO_LOG=debug|info|warning|error|none sets the threshold (default: error). Lines go to standard error.
#ifndef TARNELO_PLATFORM_LOG_H
#define TARNELO_PLATFORM_LOG_H

// mingw-w64 checks printf formats against its own C99 printf (with __USE_MINGW_ANSI_STDIO) or msvcrt's; its
// stdio.h says which.
#include <cstdio>
#ifdef __MINGW_PRINTF_FORMAT
#define TARNELO_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define TARNELO_PRINTF_FORMAT printf
#endif

namespace tarnelo {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3, None = 4 };

// Any thread.
bool LogEnabled(LogLevel level);
void LogWrite(LogLevel level, const char* category, const char* format, ...)
    __attribute__((format(TARNELO_PRINTF_FORMAT, 3, 4)));

}  // namespace tarnelo

#define TLOG(level, category, ...)                                                  \
    do {                                                                            \
        if (::tarnelo::LogEnabled(::tarnelo::LogLevel::level))                      \
            ::tarnelo::LogWrite(::tarnelo::LogLevel::level, category, __VA_ARGS__); \
    } while (0)
#define TLOG_DEBUG(category, ...) TLOG(Debug, category, __VA_ARGS__)
#define TLOG_INFO(category, ...) TLOG(Info, category, __VA_ARGS__)
#define TLOG_WARNING(category, ...) TLOG(Warning, category, __VA_ARGS__)
#define TLOG_ERROR(category, ...) TLOG(Error, category, __VA_ARGS__)

#endif
