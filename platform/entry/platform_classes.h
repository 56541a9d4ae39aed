// The platform's own classes join the class registry here, once, before the first lookup.
#ifndef TARNELO_PLATFORM_CLASSES_H
#define TARNELO_PLATFORM_CLASSES_H

namespace tarnelo {

// Each module that offers classes to CoCreateInstance declares its registration function here and
// platform_classes.cpp calls it.
void RegisterPlatformClasses();

}  // namespace tarnelo

#endif
