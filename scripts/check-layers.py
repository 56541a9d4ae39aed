#!/usr/bin/env python3
"""Checks the platform's layering without building it.

The layers and what each links are read from the tarnelo_layer() lines of platform/CMakeLists.txt (the one place
they are declared). Fails when a layer's file includes a header of a layer it does not link (directly or through
the layers it links), when an include climbs out of its folder with "..", when the declared links form a cycle,
or when two folders of platform/ (subfolders too) include each other, directly or round a longer loop.
Prints the folder graph with --graph. Exit status 0 when all holds, 1 otherwise.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PLATFORM = ROOT / "platform"
# Folders outside the layers: the public headers every layer sees, and the test-support library, which sees all.
NOT_LAYERS = {"include", "testing"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def declared_layers():
    text = (PLATFORM / "CMakeLists.txt").read_text()
    layers = {}
    for match in re.finditer(r"^tarnelo_layer\(([^)]*)\)", text, re.MULTILINE):
        words = match.group(1).split()
        name, links, section = words[0], [], None
        for word in words[1:]:
            if word.isupper():
                section = word
            elif section == "LINKS":
                links.append(word)
        layers[name] = links
    return layers


def find_cycle(graph):
    """One cycle of the graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    layers = declared_layers()
    errors = []
    for name, links in layers.items():
        for link in links:
            if link not in layers:
                errors.append(f"platform/CMakeLists.txt: layer {name} links {link}, which is not a declared layer")
    cycle = find_cycle(layers)
    if cycle:
        errors.append("platform/CMakeLists.txt: the layers link round a cycle: " + " -> ".join(cycle))

    def reach(name, seen=None):
        seen = set() if seen is None else seen
        if name in seen:
            return seen
        seen.add(name)
        for link in layers.get(name, ()):
            reach(link, seen)
        return seen

    core_headers = {p.name for p in (PLATFORM / "core").glob("*.h")}
    folder_graph = {}
    for path in sorted(PLATFORM.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(PLATFORM)
        top = rel.parts[0] if len(rel.parts) > 1 else None
        if top in NOT_LAYERS:
            continue
        if top not in layers:
            errors.append(f"platform/{rel}: not in a layer's folder")
            continue
        folder = str(rel.parent)
        allowed = reach(top)
        for line_no, include in ((path.read_text().count("\n", 0, m.start()) + 1, m.group(1))
                                 for m in INCLUDE.finditer(path.read_text())):
            where = f"platform/{rel}:{line_no}"
            if ".." in Path(include).parts:
                errors.append(f'{where}: "{include}" climbs out of its folder; name it from its layer')
                continue
            if "/" not in include:
                if include in core_headers or (path.parent / include).exists():
                    target_folder = "core" if include in core_headers else folder
                else:
                    errors.append(f'{where}: "{include}" is not a header of this folder or of core')
                    continue
            else:
                target_top = include.split("/")[0]
                if target_top not in layers:
                    errors.append(f'{where}: "{include}" is outside the layers ({top} may not include it)')
                    continue
                if target_top not in allowed:
                    errors.append(f'{where}: "{include}": layer {top} does not link {target_top} '
                                  f"(it links {', '.join(sorted(allowed - {top})) or 'nothing'})")
                    continue
                target_folder = str(Path(include).parent)
            if target_folder != folder:
                folder_graph.setdefault(folder, set()).add(target_folder)

    cycle = find_cycle(folder_graph)
    if cycle:
        errors.append("platform/: folders include each other round a cycle: " + " -> ".join(cycle))
    if "--graph" in sys.argv:
        for folder in sorted(folder_graph):
            print(f"{folder} -> {' '.join(sorted(folder_graph[folder]))}")
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        return 1
    print(f"layers hold: {len(layers)} layers, no include against their order, no cycle between "
          f"{len(folder_graph)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main())
