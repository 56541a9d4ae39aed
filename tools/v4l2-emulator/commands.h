// The command file (V4L2_EMULATOR_CONTROL): fault commands appended while the program runs.
#ifndef TARNELO_V4L2_EMULATOR_COMMANDS_H
#define TARNELO_V4L2_EMULATOR_COMMANDS_H

namespace v4l2emu {

struct State;

// Follows the command file, held open for the life of the process. The lines already there set the state
// (unplugged, refusing opens) before any device is used; each new line acts once.
void StartCommandWatcher(State& s);

}  // namespace v4l2emu

#endif
