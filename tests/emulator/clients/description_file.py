"""Reads a camera description (the layout of the shared uvc-devices folder) on its own, without the emulator's
parser: what a client must find on the emulated camera made from it.

Formats: [(fourcc, [(width, height, rates)])], fourccs in first-seen order, each one's sizes in file order;
rates is a list of fps strings ("30", "7.5") or ("stepwise", text after "stepwise").
Controls: [dict(name, id, type, min, max, step, default, value, items, flags)], "-" fields left out.
"""
import re


def read(path):
    formats, controls, section = [], [], None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if not line.startswith(" "):
                section = line.split(":", 1)[0]
                continue
            text = line.strip()
            if section == "formats":
                m = re.match(r"(\S+) (\d+)x(\d+) @ (.*)$", text)
                fourcc, w, h, rates = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
                rates = ("stepwise", rates[len("stepwise "):]) if rates.startswith("stepwise") else rates.split()
                for entry in formats:
                    if entry[0] == fourcc:
                        entry[1].append((w, h, rates))
                        break
                else:
                    formats.append((fourcc, [(w, h, rates)]))
            elif section == "controls":
                controls.append(_control(text))
    return formats, controls


def _control(text):
    m = re.match(r"(\S+) (\S+) (\S+) ?(.*)$", text)
    control = {"name": m.group(1), "id": m.group(2), "type": m.group(3)}
    rest = m.group(4)
    items = re.search(r"items=(.*?)(?= flags=|$)", rest)
    if items:
        control["items"] = [tuple(i.split(":", 1)) for i in items.group(1).split(",")]
        rest = rest.replace(items.group(0), "")
    for key, value in re.findall(r"(\w+)=(\S*)", rest):
        if key == "flags":
            control["flags"] = sorted(v for v in value.split(",") if v)
        elif value != "-":
            control[key] = value
    return {k: v for k, v in control.items() if v != "-"}
