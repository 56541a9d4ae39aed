// The Sample Grabber.
#ifndef TARNELO_QEDIT_H
#define TARNELO_QEDIT_H

#include "dshow.h"

#ifndef RC_INVOKED
// CLSID_SampleGrabber is what callers pass to CoCreateInstance. The two IIDs are what they pass to
// QueryInterface.
TARNELO_GUID(CLSID_SampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
TARNELO_GUID(IID_ISampleGrabber, 0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);
TARNELO_GUID(IID_ISampleGrabberCB, 0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);

// The callback derives from IUnknown, so the grabber can hold it by reference count.
struct ISampleGrabberCB : IUnknown {
    STDMETHOD(SampleCB)(double time, IMediaSample* sample) PURE;
    STDMETHOD(BufferCB)(double time, BYTE* buffer, long length) PURE;

protected:
    ~ISampleGrabberCB() = default;
};

struct ISampleGrabber : IUnknown {
    STDMETHOD(SetOneShot)(BOOL oneShot) PURE;
    STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetConnectedMediaType)(AM_MEDIA_TYPE* type) PURE;
    // SetBufferSamples and GetCurrentBuffer belong together: the buffer query reads the frame this
    // setting keeps.
    STDMETHOD(SetBufferSamples)(BOOL buffer) PURE;
    // Null buffer: *size receives the size of the buffered frame.
    STDMETHOD(GetCurrentBuffer)(long* size, long* buffer) PURE;
    STDMETHOD(GetCurrentSample)(IMediaSample** sample) PURE;
    STDMETHOD(SetCallback)(ISampleGrabberCB* callback, long which) PURE;

protected:
    // Callers release the grabber with Release; the protected destructor rules out delete.
    ~ISampleGrabber() = default;
};
#endif  // RC_INVOKED
#endif
