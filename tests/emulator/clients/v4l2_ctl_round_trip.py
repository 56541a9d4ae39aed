"""v4l2-ctl reads the emulated camera back: `v4l2-ctl --list-formats-ext --list-ctrls-menus` on it gives the
formats, sizes, intervals, controls, ranges, defaults, values, flags and menus of its description (which is
that tool's own output from the real camera, rewritten).

python3 v4l2_ctl_round_trip.py EMULATE_CAMERA_SH DESCRIPTION: prints the differences (exit status 1), or "ok".
"""
import re
import shutil
import subprocess
import sys

import description_file


def listed(emulate, description):
    out = subprocess.run([emulate, description, "--", "v4l2-ctl", "-d", "/dev/video0", "--list-formats-ext",
                          "--list-ctrls-menus"], check=True, capture_output=True, text=True, timeout=60).stdout
    formats, controls = [], []
    for line in out.splitlines():
        if m := re.match(r"\s*\[\d+\]: '(....)'", line):
            formats.append((m.group(1).strip(), []))
        elif m := re.match(r"\s*Size: \w+ (\d+)x(\d+)", line):
            formats[-1][1].append((int(m.group(1)), int(m.group(2)), []))
        elif m := re.match(r"\s*Interval: Discrete \S+ \(([\d.]+) fps\)", line):
            formats[-1][1][-1][2].append(m.group(1))
        elif m := re.match(r"\s*Interval: Stepwise (.*)$", line):
            size = formats[-1][1][-1]
            formats[-1][1][-1] = (size[0], size[1], ("stepwise", m.group(1)))
        elif m := re.match(r"\s*(\w+) (0x[0-9a-f]{8}) \((\w+)\)\s*: (.*)$", line):
            control = {"name": m.group(1), "id": m.group(2), "type": m.group(3), "flags": []}
            for key, value in re.findall(r"(\w+)=(\S+)", m.group(4)):
                if key == "flags":
                    control["flags"] = sorted(value.split(","))
                else:
                    control[key] = value
            controls.append(control)
        elif m := re.match(r"\t\t\t\t(-?\d+): (.*)$", line):
            controls[-1].setdefault("items", []).append((m.group(1), m.group(2)))
    return formats, controls


def same_rate(want, got):
    return abs(float(want) - float(got)) < 0.0005


def differences(want, got):
    (want_formats, want_controls), (got_formats, got_controls) = want, got
    diffs = []
    if [f for f, _ in want_formats] != [f for f, _ in got_formats]:
        diffs.append(f"formats: {[f for f, _ in want_formats]} listed as {[f for f, _ in got_formats]}")
    for (fourcc, want_sizes), (_, got_sizes) in zip(want_formats, got_formats):
        if [(w, h) for w, h, _ in want_sizes] != [(w, h) for w, h, _ in got_sizes]:
            diffs.append(f"{fourcc} sizes differ: {want_sizes} / {got_sizes}")
            continue
        for (w, h, want_rates), (_, _, got_rates) in zip(want_sizes, got_sizes):
            if isinstance(want_rates, tuple) or isinstance(got_rates, tuple):
                ok = want_rates == got_rates
            else:
                ok = len(want_rates) == len(got_rates) and all(map(same_rate, want_rates, got_rates))
            if not ok:
                diffs.append(f"{fourcc} {w}x{h}: intervals {want_rates} listed as {got_rates}")
    got_by_id = {c["id"]: c for c in got_controls}
    for control in want_controls:
        got = got_by_id.pop(control.get("id"), None) if "id" in control else \
            next((c for c in got_controls if c["name"] == control["name"]), None)
        if got is None:
            diffs.append(f"control {control['name']} missing")
            continue
        for key, value in control.items():
            if got.get(key, [] if key == "flags" else None) != value:
                diffs.append(f"control {control['name']}: {key} {value!r} read back as {got.get(key)!r}")
    if want_controls:  # a description without a control list says nothing of the controls
        for extra in got_by_id.values():
            diffs.append(f"control {extra['name']} not in the description")
    return diffs


def main():
    emulate, description = sys.argv[1:3]
    for tool in ['v4l2-ctl']:
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            return 77
    diffs = differences(description_file.read(description), listed(emulate, description))
    print("\n".join(diffs) if diffs else "ok")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
