// What tests count to prove an operation released everything it obtained.
#ifndef TARNELO_TESTING_LIVE_OBJECTS_H
#define TARNELO_TESTING_LIVE_OBJECTS_H

#include "com/com_object.h"

#endif
