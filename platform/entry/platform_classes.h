// The platform's own classes join the class registry here. This layer links every other, so the registry (com)
// knows none of them: the process entry point, each test program's main and each benchmark call it once,
// before the first lookup.
#ifndef TARNELO_ENTRY_PLATFORM_CLASSES_H
#define TARNELO_ENTRY_PLATFORM_CLASSES_H

namespace tarnelo {

// Each module that offers classes to CoCreateInstance has a registration function that this one calls.
// Calling it again registers them again.
void RegisterPlatformClasses();

}  // namespace tarnelo

#endif
