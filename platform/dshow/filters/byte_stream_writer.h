// How a multiplexer hands its file to the file writer downstream: positioned writes straight into the
// writer's file, from whatever thread the muxer runs on, and a last call when the file is complete.
// The writer filter offers this interface; the muxer finds it through its output pin's peer.
#ifndef TARNELO_DSHOW_FILTERS_BYTE_STREAM_WRITER_H
#define TARNELO_DSHOW_FILTERS_BYTE_STREAM_WRITER_H

#include <dshow.h>

#include "com/interface_traits.h"

TARNELO_GUID(IID_IByteStreamWriter, 0x6E0B5C21, 0x8F3A, 0x4D67, 0x9B, 0x12, 0x5A, 0xC4, 0x3E, 0x70, 0xD8, 0x19);

// Every method for any thread; E_UNEXPECTED when no file is open.
struct IByteStreamWriter : IUnknown {
    // Writes size bytes at offset of the open file. S_FALSE: written, but the disk is nearly full, so the
    // stream should end now (what finishes the file still goes through). A failure is HRESULT_FROM_WIN32
    // of the reason (ERROR_DISK_FULL, ...).
    STDMETHOD(WriteAt)(ULONGLONG offset, const BYTE* data, ULONG size) PURE;
    // Reads back size bytes at offset.
    STDMETHOD(ReadAt)(ULONGLONG offset, BYTE* data, ULONG size) PURE;
    // Cuts the file to size bytes.
    STDMETHOD(Truncate)(ULONGLONG size) PURE;
    // Puts what was written on the disk.
    STDMETHOD(Sync)() PURE;
    // The stream is complete: the writer closes its file.
    STDMETHOD(EndStream)() PURE;
    // The stream failed before it held anything worth keeping: the writer closes and removes its file.
    STDMETHOD(AbandonStream)() PURE;

protected:
    ~IByteStreamWriter() = default;
};

namespace tarnelo {
TARNELO_INTERFACE(IByteStreamWriter, IID_IByteStreamWriter, IUnknown);
}  // namespace tarnelo

#endif
