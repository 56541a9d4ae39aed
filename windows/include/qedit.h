// The real qedit.h declares the Sample Grabber's interfaces but not its class id, nor the Null Renderer's,
// which libstrmiids holds.
#ifndef TARNELO_WINDOWS_QEDIT_H
#define TARNELO_WINDOWS_QEDIT_H

#include_next <qedit.h>

extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

#endif
