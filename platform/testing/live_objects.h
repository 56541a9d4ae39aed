// What tests count to prove an operation released everything it obtained.
#ifndef TARNELO_TESTING_LIVE_OBJECTS_H
#define TARNELO_TESTING_LIVE_OBJECTS_H

#include <dirent.h>

#include <ostream>

#include "com/com_library.h"
#include "com/com_object.h"

namespace tarnelo::testing {

// Platform COM objects, task-memory blocks and BSTRs alive now.
struct LiveCounts {
    long objects;
    long taskBlocks;
    long strings;
    friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};

inline LiveCounts CountLive() { return {LiveObjectCount(), TaskMemoryBlockCount(), LiveStringCount()}; }

inline std::ostream& operator<<(std::ostream& out, const LiveCounts& c) {
    return out << "{objects " << c.objects << ", task blocks " << c.taskBlocks << ", strings " << c.strings << "}";
}

// References an object holds now (one AddRef and Release pair to read it).
inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Open file descriptors of this process.
inline int OpenFileCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace tarnelo::testing

#endif
