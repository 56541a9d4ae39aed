// What the COM library keeps track of, for tests that prove an operation gave back all it took.
#ifndef TARNELO_PLATFORM_COM_LIBRARY_H
#define TARNELO_PLATFORM_COM_LIBRARY_H

namespace tarnelo {

// Calling thread. CoInitialize calls not yet paired with CoUninitialize.
int ComInitCount();
// Any thread. Task-memory blocks (CoTaskMemAlloc) not yet freed.
long TaskMemoryBlockCount();
// Any thread. BSTRs not yet freed.
long LiveStringCount();

}  // namespace tarnelo

#endif
