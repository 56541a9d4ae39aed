"""Compares a screenshot of the viewer's window with the viewer's own snapshot of the same stream.

compare_with_snapshot.py SHOT.png SNAP.BMP: the bottom 640x480 of the window shows the snapshot's picture,
and each of the two shows the test picture's features, upright and in its colours (pattern_features.py; the
window stretches the video a little, so the screenshot's are judged by order and direction only).
The two are some frames apart and the test picture scrolls sideways, so the snapshot is compared at its best
horizontal offset, below the frame counter. compare_with_snapshot.py --moving A.png B.png: the picture changed.
compare_with_snapshot.py --brighter A.BMP B.BMP: B is clearly brighter than A (mean grey level, any sizes).
"""
import os
import sys

from PIL import Image, ImageChops, ImageStat

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pattern_features import faults_of  # noqa: E402

BARS = (0, 80, 640, 320)  # below the counter, above the grey ramp


def video_area(path):
    image = Image.open(path).convert("RGB")
    width, height = image.size
    return image.crop((0, height - 480, 640, height))


def mean_difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3


if sys.argv[1] == "--moving":
    difference = mean_difference(video_area(sys.argv[2]), video_area(sys.argv[3]))
    print(f"moving: mean difference {difference:.2f}")
    sys.exit(0 if difference > 0.5 else 1)

if sys.argv[1] == "--brighter":
    before, after = (ImageStat.Stat(Image.open(path).convert("L")).mean[0] for path in sys.argv[2:4])
    print(f"brightness: mean grey {before:.1f} before, {after:.1f} after")
    sys.exit(0 if after > before + 30 else 1)

shot = video_area(sys.argv[1]).crop(BARS)
snap = Image.open(sys.argv[2]).convert("RGB")
best = min((mean_difference(shot, ImageChops.offset(snap, dx, 0).crop(BARS)), dx) for dx in range(0, 640, 2))
print(f"screenshot against snapshot: mean difference {best[0]:.2f} at offset {best[1]}")
faults = [f"screenshot: {f}" for f in faults_of(video_area(sys.argv[1]), exact=False)] + [f"snapshot: {f}" for f in faults_of(snap)]
print("\n".join(faults) if faults else "both show the test picture's features")
sys.exit(0 if best[0] < 8 and not faults else 1)
