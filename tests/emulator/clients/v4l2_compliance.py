"""v4l2-compliance on the emulated camera's capture node (with its streaming tests) and media node: every test passes, except the ones that
real uvcvideo cameras of the same description fail too, each listed below with why.

python3 v4l2_compliance.py EMULATE_CAMERA_SH DESCRIPTION: prints the totals and any failure not listed
(exit status 1).
"""
import os
import re
import shutil
import subprocess
import sys

# Failures a real camera shows under uvcvideo, per description file. The driver hands the interval range of
# the camera's descriptor to ENUM_FRAMEINTERVALS as it is (uvc_v4l2.c, uvc_ioctl_enum_frameintervals), and a
# stepwise range whose minimum is its maximum has no step v4l2-compliance accepts: 0 fails "invalid min,
# max or step", anything else "step > (max - min)". The format tests after it fail with it, because
# v4l2-compliance then has no list of formats to check G/TRY/S_FMT against.
ONE_INTERVAL_RANGE = {
    "VIDIOC_ENUM_FMT/FRAMESIZES/FRAMEINTERVALS": ("step > (max - min)", "invalid min, max or step"),
    "VIDIOC_G_FMT": ("not reported by ENUM_FMT",),
    "VIDIOC_TRY_FMT": ("not reported by ENUM_FMT",),
    "VIDIOC_S_FMT": ("not reported by ENUM_FMT",),
}
KNOWN = {
    "uvc-stepwise-interval": ONE_INTERVAL_RANGE,
}


def failures(output):
    """{test name: the fail lines before it} for every test reported FAIL."""
    found, reasons = {}, []
    for line in output.splitlines():
        if m := re.match(r"\s*fail: (.*)$", line):
            reasons.append(m.group(1))
        elif m := re.match(r"\s*test (.*?): (OK|FAIL)", line):
            if m.group(2) == "FAIL":
                found[m.group(1)] = reasons
            reasons = []
    return found


def main():
    emulate, description = sys.argv[1:3]
    for tool in ['v4l2-compliance']:
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing")
            return 77
    known = KNOWN.get(os.path.splitext(os.path.basename(description))[0], {})
    unexpected = []
    # The capture node with its streaming tests (DMABUF from a second camera of the same description's
    # exported buffers), then the media node and the nodes it leads to.
    for args in (["-d", "/dev/video0", "-e", "/dev/video2", "-s"], ["-m", "/dev/media0"]):
        run = subprocess.run([emulate, description, description, "--", "v4l2-compliance", *args],
                             capture_output=True, text=True, timeout=300)
        totals = re.findall(r"^(?:Grand )?Total for .*$", run.stdout, re.M)
        print(f"v4l2-compliance {' '.join(args)}: {totals[-1] if totals else run.stdout + run.stderr}")
        if not totals:
            return 1
        for test, reasons in failures(run.stdout).items():
            why = known.get(test)
            if why is None or not any(w in r for w in why for r in reasons):
                unexpected.append(f"{' '.join(args)}: {test}: FAIL ({'; '.join(reasons)})")
    print("\n".join(unexpected) if unexpected else "ok")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
