"""Reads a shell link (.lnk) file as its published format lays it out, without Wine or Windows: prints the
target's local path, then the arguments, one a line.

python3 shortcut_target.py LINK
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = (
    1 << bit for bit in range(8))
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def read(path):
    data = open(path, "rb").read()
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C or data[4:20] != LINK_CLSID:
        raise ValueError("not a shell link")
    flags, = struct.unpack_from("<I", data, 20)
    at = header_size
    if flags & HAS_ID_LIST:
        id_list_size, = struct.unpack_from("<H", data, at)
        at += 2 + id_list_size
    target = None
    if flags & HAS_LINK_INFO:
        info_size, info_header_size, info_flags, _, base_offset = struct.unpack_from("<5I", data, at)
        if info_header_size >= 0x24:
            start = at + struct.unpack_from("<I", data, at + 28)[0]
            end = start
            while data[end:end + 2] != b"\0\0":
                end += 2
            target = data[start:end].decode("utf-16-le")
        elif info_flags & 1:
            target = data[at + base_offset:data.index(b"\0", at + base_offset)].decode("latin-1")
        at += info_size
    strings = {}
    for name, flag in (("name", HAS_NAME), ("relative", HAS_RELATIVE_PATH), ("working", HAS_WORKING_DIR),
                       ("arguments", HAS_ARGUMENTS), ("icon", HAS_ICON)):
        if flags & flag:
            count, = struct.unpack_from("<H", data, at)
            at += 2
            size = count * 2 if flags & IS_UNICODE else count
            raw = data[at:at + size]
            text = raw.decode("utf-16-le") if flags & IS_UNICODE else raw.decode("latin-1")
            strings[name] = text.rstrip("\0")
            at += size
    if target is None:
        raise ValueError("the link names no local path")
    return target, strings.get("arguments", "")


target, arguments = read(sys.argv[1])
print(target)
print(arguments)
