// The emulator's own record of what happens (V4L2_EMULATOR_LOG, V4L2_EMULATOR_VERBOSE), for tests and for
// people watching.
#ifndef TARNELO_V4L2_EMULATOR_EVENT_LOG_H
#define TARNELO_V4L2_EMULATOR_EVENT_LOG_H

#include <cstdint>
#include <string>

namespace v4l2emu {

std::string FourccText(uint32_t f);

class EventLog {
public:
    EventLog();
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    int fd_ = -1;
};

EventLog& Log();

}  // namespace v4l2emu

#endif
