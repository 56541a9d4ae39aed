// Wiring filters without a graph: running and stopping them in the order a graph does, and unwiring them.
#ifndef TARNELO_TESTING_FILTER_WIRING_H
#define TARNELO_TESTING_FILTER_WIRING_H

#include <initializer_list>

#include <dshow.h>

#include "com/com_ptr.h"

namespace tarnelo::testing {

// Disconnects both ends of an output pin's connection.
inline void Unwire(IPin* out) {
    ComPtr<IPin> in;
    if (out->ConnectedTo(in.put()) == S_OK) in->Disconnect();
    out->Disconnect();
}

// Runs filters listed downstream first; stops them upstream first.
inline HRESULT RunAll(std::initializer_list<IBaseFilter*> downstreamFirst) {
    for (IBaseFilter* f : downstreamFirst) {
        HRESULT hr = f->Run(0);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
inline void StopAll(std::initializer_list<IBaseFilter*> upstreamFirst) {
    for (IBaseFilter* f : upstreamFirst) f->Stop();
}

}  // namespace tarnelo::testing

#endif
