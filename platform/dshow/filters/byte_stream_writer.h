// How a multiplexer hands its file to the file writer downstream: positioned writes straight into the
// writer's file, from whatever thread the muxer runs on, and a last call when the file is complete.
// The writer filter offers this interface; the muxer finds it through its output pin's peer.
#ifndef TARNELO_DSHOW_FILTERS_BYTE_STREAM_WRITER_H
#define TARNELO_DSHOW_FILTERS_BYTE_STREAM_WRITER_H

#include <dshow.h>

#include "com/interface_traits.h"

TARNELO_GUID(IID_IByteStreamWriter, 0x6E0B5C21, 0x8F3A, 0x4D67, 0x9B, 0x12, 0x5A, 0xC4, 0x3E, 0x70, 0xD8, 0x19);

struct IByteStreamWriter : IUnknown {
    // Any thread. Writes size bytes at offset of the open file. E_UNEXPECTED when no file is open.
    STDMETHOD(WriteAt)(ULONGLONG offset, const BYTE* data, ULONG size) PURE;
    // Any thread. The stream is complete: the writer closes its file.
    STDMETHOD(EndStream)() PURE;

protected:
    ~IByteStreamWriter() = default;
};

namespace tarnelo {
TARNELO_INTERFACE(IByteStreamWriter, IID_IByteStreamWriter, IUnknown);
}  // namespace tarnelo

#endif
