"""Changes every control on an emulated camera's pages by the keyboard, and checks that each change reaches
the camera, as the emulator records it.

walk_camera_pages.py DESCRIPTION EMULATOR_LOG VIEWER_WINDOW VIEWER_PID

The viewer runs on the camera that DESCRIPTION describes, at /dev/video0. The pages' rows and tab order are
worked out from the description by the rules the pages are laid out by: "Video Proc Amp" and "Camera
Control" show their properties in their own order (a value, then an Auto box where the property has an
automatic mode), "Device Controls" every other control in the driver's order (by id); a control the camera
reports inactive is disabled, and so skipped by Tab, until its automatic mode is off. The pages are opened
once per page, so each page starts from what the camera holds: Tab to the page's tab, Space, Tab past OK and
Cancel to its first row, then each row in turn: a number typed (its maximum, else its minimum), a box
toggled, a list moved one item, a button pressed; an Auto box that is on is switched off first so that its
value can be typed. Each change must be recorded by the emulator as it is made; after Return (OK) each
control's last record must be the value the walk left it at.
"""
import os
import re
import subprocess
import sys
import time

# Standard control ids by the names drivers print (old and new spellings).
CID = {
    "brightness": 0x00980900, "contrast": 0x00980901, "saturation": 0x00980902, "hue": 0x00980903,
    "white_balance_temperature_auto": 0x0098090C, "white_balance_automatic": 0x0098090C,
    "gamma": 0x00980910, "autogain": 0x00980912, "gain_automatic": 0x00980912, "gain": 0x00980913,
    "power_line_frequency": 0x00980918, "hue_auto": 0x00980919, "white_balance_temperature": 0x0098091A,
    "sharpness": 0x0098091B, "backlight_compensation": 0x0098091C,
    "exposure_auto": 0x009A0901, "auto_exposure": 0x009A0901,
    "exposure_absolute": 0x009A0902, "exposure_time_absolute": 0x009A0902,
    "exposure_auto_priority": 0x009A0903, "exposure_dynamic_framerate": 0x009A0903,
    "pan_absolute": 0x009A0908, "tilt_absolute": 0x009A0909, "focus_absolute": 0x009A090A,
    "focus_auto": 0x009A090C, "focus_automatic_continuous": 0x009A090C, "zoom_absolute": 0x009A090D,
    "iris_absolute": 0x009A0911, "privacy": 0x009A0910,
}
EXPOSURE_AUTO, EXPOSURE_MANUAL = 0x009A0901, 1
# A manual control and the automatic mode that decides it while on.
AUTO_OF = {0x0098091A: 0x0098090C, 0x009A0902: EXPOSURE_AUTO, 0x009A090A: 0x009A090C, 0x00980903: 0x00980919,
           0x00980913: 0x00980912}
# The named pages: their rows in the page's order, as (manual control, kind).
PROC_AMP = [(0x00980900, "int"), (0x00980901, "int"), (0x00980903, "int"), (0x00980902, "int"),
            (0x0098091B, "int"), (0x00980910, "int"), (0x0098091A, "int"), (0x0098091C, "int"),
            (0x00980913, "int"), (0x00980918, "plf")]
CAMERA_CONTROL = [(0x009A090D, "int"), (0x009A090A, "int"), (0x009A0902, "int"), (0x009A0911, "int"),
                  (0x009A0908, "int"), (0x009A0909, "int"), (0x009A0903, "bool")]
SHOWN_TYPES = ("int", "bool", "menu", "intmenu", "button")


class Control:
    def __init__(self, line, private_index):
        words = line.split()
        self.name, self.type = words[0], words[2]
        self.id = CID.get(self.name, 0x00981000 + private_index) if words[1] == "-" else int(words[1], 0)
        keys = dict(re.findall(r"(?:^| )(min|max|step|default|value|flags)=(\S*)", line))
        number = lambda key, fallback: int(keys[key]) if keys.get(key, "-") not in ("", "-") else fallback
        self.min, self.max = (0, 1) if self.type == "bool" else (number("min", 0), number("max", 0))
        self.step = max(number("step", 1), 1)
        self.default = number("default", 0)
        self.value = number("value", self.default)
        self.flags = set(filter(None, keys.get("flags", "").split(",")))
        items = re.search(r" items=(.*?)(?= flags=|$)", line)
        self.items = sorted(int(n) for n in re.findall(r"(?:^|,)(-?\d+):", items.group(1))) if items else []
        self.items = [i for i in self.items if max(self.min, 0) <= i <= self.max]


def read_controls(path):
    """The controls of the first node, the camera at /dev/video0."""
    controls, on, nodes = [], False, 0
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if not raw[0].isspace():
            nodes += line.startswith("node:")
            on = line.startswith("controls:") and nodes <= 1
            continue
        if on and len(line.split()) >= 3:
            private = sum(1 for c in controls if 0x00981000 <= c.id < 0x00982000)
            controls.append(Control(line, private))
    return [c for c in controls if "disabled" not in c.flags]


class Camera:
    """What the camera holds, as the emulator keeps it."""

    def __init__(self, controls):
        self.by_id = {c.id: c for c in controls}
        self.value = {c.id: c.value for c in controls}

    def has(self, cid):
        return cid in self.by_id

    def manual_value(self, auto):
        return EXPOSURE_MANUAL if auto == EXPOSURE_AUTO else 0

    def auto_on(self, cid):
        auto = AUTO_OF.get(cid)
        return auto is not None and self.has(auto) and self.value[auto] != self.manual_value(auto)

    def inactive(self, cid):
        auto = AUTO_OF.get(cid)
        if auto is not None and self.has(auto):
            return self.auto_on(cid)
        return "inactive" in self.by_id[cid].flags

    def automatic_value(self, auto):
        """The value the Auto box writes, or None when the control offers no automatic mode."""
        if auto != EXPOSURE_AUTO:
            return 1
        a = self.by_id[auto]
        for mode in (a.default, 3, 0, 2):
            if mode != EXPOSURE_MANUAL and mode in a.items:
                return mode
        return None


class Row:
    """A row of a page: its control, how it is edited, and its Auto box's control (or None)."""

    def __init__(self, control, kind, auto=None, items=None):
        self.control, self.kind, self.auto = control, kind, auto
        self.items = items if items is not None else control.items


def pages_of(camera, controls):
    pages, shown = [], set()
    for table, title in ((PROC_AMP, "Video Proc Amp"), (CAMERA_CONTROL, "Camera Control")):
        rows = []
        for cid, kind in table:
            if not camera.has(cid):
                continue
            c = camera.by_id[cid]
            shown.add(cid)
            auto = AUTO_OF.get(cid)
            if auto is not None and camera.has(auto):
                shown.add(auto)
            if c.min > c.max:
                continue
            if auto is not None and not (camera.has(auto) and camera.automatic_value(auto) is not None):
                auto = None
            if kind == "plf":
                rows.append(Row(c, "menu", items=list(range(max(c.min, 0), min(c.max, 3) + 1))))
            else:
                rows.append(Row(c, kind, auto))
        if rows:
            pages.append((title, rows))
    # A choice among several automatic exposure modes stays on the device's own page too.
    if camera.has(EXPOSURE_AUTO):
        modes = [m for m in camera.by_id[EXPOSURE_AUTO].items if m != EXPOSURE_MANUAL]
        if len(modes) > 1:
            shown.discard(EXPOSURE_AUTO)
    rest = [Row(c, "bool" if c.type == "bool" else "menu" if c.type in ("menu", "intmenu") else c.type)
            for c in sorted(controls, key=lambda c: c.id) if c.id not in shown and c.type in SHOWN_TYPES]
    if rest:
        pages.append(("Device Controls", rest))
    return pages


class Viewer:
    def __init__(self, log, window, pid):
        self.log, self.window, self.pid = log, window, int(pid)
        self.offset = 0

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "150", *keys], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "100", "--", text], check=True)

    def wait(self, seconds, condition, what):
        for _ in range(seconds * 10):
            if condition():
                return
            try:
                os.kill(self.pid, 0)
            except OSError:
                sys.exit(f"FAILED: the viewer ended while {what}")
            time.sleep(0.1)
        sys.exit(f"FAILED: {what}")

    def records(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            f.seek(self.offset)
            return f.read()

    def recorded(self, name, value):
        pattern = re.compile(rf"^video0 control {re.escape(name)} 0x[0-9a-f]{{8}} = {value}$", re.M)
        self.wait(15, lambda: pattern.search(self.records()), f"the camera did not record {name} = {value}")

    def last_recorded(self, name):
        values = re.findall(rf"^video0 control {re.escape(name)} 0x[0-9a-f]{{8}} = (-?\d+)$", self.records(), re.M)
        return int(values[-1]) if values else None

    def dialog_open(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Properties$"],
                               capture_output=True)
        return found.returncode == 0

    def open_page(self, index, count):
        self.offset = os.path.getsize(self.log)
        subprocess.run(["xdotool", "windowfocus", self.window], check=False)
        self.keys("alt+s", "s")
        self.wait(15, self.dialog_open, "the camera's pages did not open")
        # Focus starts on the first page's tab.
        if index:
            self.keys(*["Tab"] * index, "space")
        # Past the later tabs, OK and Cancel (Apply is disabled while nothing has changed).
        self.keys(*["Tab"] * (count - index + 1))


def walk(description, viewer):
    controls = read_controls(description)
    camera = Camera(controls)
    pages = pages_of(camera, controls)
    if not pages:
        print("the camera has no controls, so no pages")
        return
    changed, untouched = [], []
    for index, (title, rows) in enumerate(pages):
        viewer.open_page(index, len(pages))
        final = {}

        def change(cid, value, keys=(), typed=None):
            name = camera.by_id[cid].name
            viewer.keys(*keys) if keys else viewer.type(typed)
            camera.value[cid] = value
            final[name] = value
            viewer.recorded(name, value)

        def set_auto(auto_cid, manual_cid, on):
            viewer.keys("space")
            value = camera.automatic_value(auto_cid) if on else camera.manual_value(auto_cid)
            camera.value[auto_cid] = value
            final[camera.by_id[auto_cid].name] = value
            viewer.recorded(camera.by_id[auto_cid].name, value)
            if not on:  # the manual value goes with it
                final[camera.by_id[manual_cid].name] = camera.value[manual_cid]

        def new_value(row):
            c, now = row.control, camera.value[row.control.id]
            if row.kind == "int":
                top = c.min + (c.max - c.min) // c.step * c.step
                return top if now != top else c.min
            if row.kind == "bool":
                return 0 if now else 1
            if row.kind == "button":
                return 1
            at = row.items.index(now) if now in row.items else -1
            return row.items[at + 1] if at + 1 < len(row.items) else row.items[at - 1]

        def edit(row):
            """Changes the row's value, focus on it; False when it offers no other value."""
            c, value = row.control, new_value(row)
            if row.kind == "int":
                if c.min == c.max:
                    return False
                change(c.id, value, typed=str(value))
            elif row.kind == "bool" or row.kind == "button":
                change(c.id, value, keys=("space",))
            else:
                if len(row.items) < 2 and camera.value[c.id] in row.items:
                    return False
                now = camera.value[c.id]
                down = now not in row.items or row.items.index(now) + 1 < len(row.items)
                change(c.id, value, keys=("Down" if down else "Up",))
            changed.append(f"{title}: {c.name} = {value}")
            return True

        for row in rows:
            c = row.control
            readonly = "read-only" in c.flags
            disabled = readonly or (row.kind != "button" and (camera.inactive(c.id) or camera.auto_on(c.id)))
            if row.auto is not None:
                if disabled:
                    viewer.keys("Tab")  # to the Auto box, which is on
                    set_auto(row.auto, c.id, on=False)
                    viewer.keys("shift+Tab")
                    edit(row) or untouched.append(f"{c.name}: one value only")
                    viewer.keys("Tab")
                else:
                    viewer.keys("Tab")
                    edit(row) or untouched.append(f"{c.name}: one value only")
                    viewer.keys("Tab")
                    set_auto(row.auto, c.id, on=True)
                changed.append(f"{title}: Auto of {c.name}")
            elif disabled:
                untouched.append(f"{c.name}: {'read-only' if readonly else 'inactive'}")
            else:
                viewer.keys("Tab")
                edit(row) or untouched.append(f"{c.name}: one value only")
        viewer.keys("Return")  # OK: the changes are applied and the pages close
        viewer.wait(15, lambda: not viewer.dialog_open(), f"OK did not close the camera's pages ({title})")
        # Applying wrote what the page shows: the camera's last record of each control is what it was left at.
        for name, value in final.items():
            last = viewer.last_recorded(name)
            if last != value:
                sys.exit(f"FAILED: after OK on \"{title}\" the camera holds {name} = {last}, not {value}")
    on_pages = {r.control.id for _, rows in pages for r in rows} | {r.auto for _, rows in pages for r in rows}
    missing = [c.name for c in controls if c.type in SHOWN_TYPES and c.id not in on_pages]
    if missing:
        sys.exit(f"FAILED: no row for {', '.join(missing)}")
    print(f"{len(changed)} changes recorded: {'; '.join(changed)}")
    if untouched:
        print(f"not changeable: {'; '.join(untouched)}")


if __name__ == "__main__":
    walk(sys.argv[1], Viewer(*sys.argv[2:5]))
