"""Writes a C++ source that implements every COM interface our stand-in headers declare, each with exactly
the methods those headers give it and its bases, and makes one of each.

implement_interfaces.py <platform/include> [--except I1,I2,...]: the source on standard output. Compiled
against the real headers it fails where an interface of ours lacks a method of the real one (the class is
abstract) or has one the real one lacks (nothing to override).
"""
import glob
import re
import sys

include_dir = sys.argv[1]
excluded = set(sys.argv[3].split(",")) if len(sys.argv) > 3 and sys.argv[2] == "--except" else set()
text = "\n".join(open(path).read() for path in sorted(glob.glob(f"{include_dir}/*.h")))
interfaces = {}
for name, base, body in re.findall(r"^struct (I\w+) : (I\w+) \{(.*?)^(?:protected:|\};)", text, re.S | re.M):
    body = re.sub(r"//[^\n]*", "", body)
    methods = [" ".join(m.split()) for m in re.findall(r"(STDMETHOD_?\(.*?\)\(.*?\))\s*PURE;", body, re.S)]
    interfaces[name] = (base, methods)


def methods_with_bases(name):
    methods = []
    while name in interfaces:
        base, own = interfaces[name]
        methods = own + methods
        name = base
    return methods


print("#include <windows.h>\n#include <dshow.h>\n#include <ocidl.h>\n#include <olectl.h>\n#include <oleauto.h>")
print("#include <qedit.h>\n#include <shlobj.h>")
for name in sorted(set(interfaces) - excluded):
    print(f"struct Implements{name} final : {name} {{")
    print("    STDMETHOD(QueryInterface)(REFIID, void**) override { __builtin_trap(); }")
    print("    STDMETHOD_(ULONG, AddRef)() override { __builtin_trap(); }")
    print("    STDMETHOD_(ULONG, Release)() override { __builtin_trap(); }")
    for method in methods_with_bases(name):
        print(f"    {method} override {{ __builtin_trap(); }}")
    print(f"}};\n{name}* Make{name}() {{ return new Implements{name}; }}")
