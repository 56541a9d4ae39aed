#!/usr/bin/env python3
"""What an AVI file holds, read without trusting its sizes: the video chunks wholly in the file (found by
walking the chunks of every movi list up to the end of the file), and the frame count its header states
(the dmlh total when the file has one, else avih's). Prints "<whole chunks> <header count> <index>", where
index is 1 when an idx1 follows the first movi list. Empty chunks (a frame slot the camera skipped) count, as
they do in the header."""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    chunks = 0
    header = None
    dmlh = None
    index = 0
    pos = 0
    while pos + 12 <= len(data) and data[pos:pos + 4] == b"RIFF":
        riff_size = struct.unpack_from("<I", data, pos + 4)[0]
        at = pos + 12
        riff_end = len(data) if riff_size == 0xFFFFFFFF else min(len(data), pos + 8 + riff_size)
        while at + 8 <= riff_end:
            fourcc, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
            if fourcc == b"LIST" and data[at + 8:at + 12] == b"hdrl":
                avih = data.find(b"avih", at, at + 8 + size)
                header = struct.unpack_from("<I", data, avih + 8 + 16)[0]
                odml = data.find(b"dmlh", at, at + 8 + size)
                # Only a LIST makes it count; a JUNK odml is a placeholder.
                if odml > 0 and data[odml - 8:odml - 4] == b"LIST":
                    dmlh = struct.unpack_from("<I", data, odml + 8)[0]
                at += 8 + size + (size & 1)
            elif fourcc == b"LIST" and data[at + 8:at + 12] == b"movi":
                # Walk the chunks themselves: the list's size may be stale or a placeholder.
                c = at + 12
                while c + 8 <= len(data):
                    cc, cs = data[c:c + 4], struct.unpack_from("<I", data, c + 4)[0]
                    if cc[2:4] in (b"dc", b"db"):
                        if c + 8 + cs > len(data):
                            break
                        chunks += 1
                    elif cc in (b"idx1", b"RIFF"):
                        break
                    elif not (cc == b"LIST" or cc.startswith(b"ix") or cc == b"JUNK"):
                        break
                    c += 8 + (cs + (cs & 1) if cc != b"LIST" else 4)
                if data[c:c + 4] == b"idx1":
                    index = 1
                at = c
                break
            else:
                at += 8 + size + (size & 1)
        if riff_size == 0xFFFFFFFF or pos + 8 + riff_size >= len(data):
            break
        pos += 8 + riff_size + (riff_size & 1)
    print(chunks, dmlh if dmlh is not None else header, index)


if __name__ == "__main__":
    main(sys.argv[1])
