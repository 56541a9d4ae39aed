"""Judges a picture of the virtual camera by the features of its test picture, found in the picture itself.

What the camera draws, and what is looked for here:
- the frame counter: white digits in a black box at the top left, the box's margin as wide as one stroke of
  a digit (a digit is seven strokes high);
- eight 75% colour bars over the top two thirds, left to right white, yellow, cyan, green, magenta, red, blue,
  black, each an eighth of the width, moving right from frame to frame (so they wrap around);
- a grey ramp over the bottom third, dark on the left to light on the right, moving left by as much as the
  bars move right: where the white bar begins and where the ramp wraps add up to the width.
A picture flipped, mirrored, shifted or with red and blue swapped breaks at least one of these.

python3 pattern_features.py PICTURE: prints "ok", or each feature that does not hold (exit status 1).
"""
import sys

from PIL import Image, ImageChops

BARS = (
    ("white", (191, 191, 191)),
    ("yellow", (191, 191, 0)),
    ("cyan", (0, 191, 191)),
    ("green", (0, 191, 0)),
    ("magenta", (191, 0, 191)),
    ("red", (191, 0, 0)),
    ("blue", (0, 0, 191)),
    ("black", (0, 0, 0)),
)
DIGIT = 215  # brighter than any bar: only the counter's digits (and the ramp's light end)
DARK = 40
EDGE = 3  # pixels of tolerance where a feature's position is measured
BLEND = 2  # pixels where two bars meet that may be neither
BLOCK = 16  # rows of a block of lossy compression


def _distance(p, q):
    return sum((a - b) ** 2 for a, b in zip(p, q))


def _bar_of(pixel):
    best = min(range(len(BARS)), key=lambda i: _distance(pixel, BARS[i][1]))
    return best if _distance(pixel, BARS[best][1]) < 3 * 45 ** 2 else None


def _bars_in_order(row):
    """For a picture scaled on its way to the screen: the bars follow each other in their order."""
    runs = []
    for c in (_bar_of(p) for p in row):
        if runs and runs[-1][0] == c:
            runs[-1][1] += 1
        else:
            runs.append([c, 1])
    runs = [c for c, n in runs if n > 3]  # edges blended by scaling
    if None in runs or len(runs) < 6:
        return ["not the bars: " + " ".join(BARS[c][0] if c is not None else "?" for c in runs)]
    if any(b != (a + 1) % len(BARS) for a, b in zip(runs, runs[1:])):
        return ["bars out of order: " + " ".join(BARS[c][0] for c in runs)]
    return []


def _bars(row, width):
    """The bars along one row: (offset where the white bar begins, faults)."""
    colours = [_bar_of(p) for p in row]
    # Lossy compression (MJPEG) blends the colours of two bars where they meet: up to two such pixels
    # between bars count with the bar on their left.
    x = 0
    while x < width:
        if colours[x] is not None:
            x += 1
            continue
        end = x
        while end < width and colours[end] is None:
            end += 1
        left, right = colours[x - 1] if x > 0 else None, colours[end] if end < width else None
        if end - x <= BLEND and left is not None and right is not None and left != right:
            colours[x:end] = [left] * (end - x)
        x = end
    unknown = [x for x, c in enumerate(colours) if c is None]
    if unknown:
        return None, [f"pixels that are no bar colour at x={unknown[0]}..{unknown[-1]} ({len(unknown)})"]
    runs = []  # [colour, start, length]
    for x, c in enumerate(colours):
        if runs and runs[-1][0] == c:
            runs[-1][2] += 1
        else:
            runs.append([c, x, 1])
    if len(runs) > 1 and runs[0][0] == runs[-1][0]:  # a bar wrapped around the right edge
        runs[-1][2] += runs[0][2]
        runs.pop(0)
    names = [BARS[c][0] for c, _, _ in runs]
    if len(runs) != len(BARS):
        return None, [f"{len(runs)} bars instead of {len(BARS)}: {' '.join(names)}"]
    first = [c for c, _, _ in runs].index(0)
    order = runs[first:] + runs[:first]
    if [c for c, _, _ in order] != list(range(len(BARS))):
        return None, ["bars out of order, from white: " + " ".join(BARS[c][0] for c, _, _ in order)]
    faults = [f"the {BARS[c][0]} bar is {n} wide, not {width // 8}" for c, _, n in order if abs(n - width / 8) > EDGE]
    return order[0][1], faults


def _ramp(row):
    """The grey ramp along one row: (offset where it wraps from light to dark, 0 for none; faults)."""
    coloured = [x for x, p in enumerate(row) if max(p) - min(p) > 16]
    if coloured:
        return None, [f"the ramp is not grey at x={coloured[0]}..{coloured[-1]} ({len(coloured)})"]
    grey = [sum(p) / 3 for p in row]
    steps = [b - a for a, b in zip(grey, grey[1:])]
    wraps = [x + 1 for x, s in enumerate(steps) if s < -100]
    falls = [x + 1 for x, s in enumerate(steps) if -100 <= s < -6]
    faults = []
    if len(wraps) > 1:
        faults.append(f"the ramp wraps {len(wraps)} times")
    if falls:
        faults.append(f"the ramp darkens to the right at x={falls[0]} ({len(falls)} places)")
    start = wraps[0] if len(wraps) == 1 else 0
    for a, b in zip([0] + wraps, wraps + [len(grey)]):
        # The ramp climbs 255 levels over the width: a piece must climb at least half its share, judged
        # only where that share is well above what lossy compression may add or take.
        share = 255 * (b - 1 - a) / len(grey)
        if share >= 12 and grey[b - 1] < grey[a] + share / 2:
            faults.append(f"the ramp does not lighten to the right over x={a}..{b - 1}")
    return start, faults


def _ramp_ends(row, start):
    """The whole ramp is in the row: from black where it wraps to white just left of that."""
    grey = [sum(p) / 3 for p in row]
    if grey[start] > DARK or grey[start - 1] < 255 - DARK:
        return [f"the ramp runs from {grey[start]:.0f} to {grey[start - 1]:.0f}, not dark to light"]
    return []


def _counter(image, pixels, width, height, exact):
    """The counter's box at the top left: faults."""
    # The digits' pixels (every channel brighter than DIGIT) found by PIL, fast on large pictures.
    bands = [b.point(lambda v: 255 if v > DIGIT else 0) for b in image.crop((0, 0, width, height * 2 // 3)).split()]
    mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    box = mask.getbbox()
    if not box:
        return ["no counter digits in the top two thirds"]
    left, top, right, bottom = box[0], box[1], box[2] - 1, box[3] - 1
    lit_mask = mask.load()
    digits = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1) if lit_mask[x, y]]
    if not exact:
        faults = []
        if not (0 < top < height // 20 and 0 < left < width // 10 and right < width // 3 and bottom < height // 4):
            faults.append(f"the counter's digits span x={left}..{right}, y={top}..{bottom}: not at the top left")
        if any(max(pixels[x, y]) > DARK for x in range(left) for y in range(top)):
            faults.append("the counter's box is not black in the top left corner")
        return faults
    stroke = (bottom - top + 1) // 7
    if stroke < 1 or (bottom - top + 1) % 7:
        return [f"the counter's digits are {bottom - top + 1} rows high, not seven strokes"]
    faults = []
    if top != stroke:
        faults.append(f"the counter's digits begin at row {top}, not {stroke} from the top")
    if not stroke <= left <= 3 * stroke or right > width // 3:
        faults.append(f"the counter's digits span x={left}..{right}, not at the left")
    box_right, box_bottom = right + stroke, bottom + stroke
    drawn = set(digits)
    lit = [(x, y) for y in range(box_bottom + 1) for x in range(box_right + 1)
           if (x, y) not in drawn and max(pixels[x, y]) > DARK]
    if lit:
        faults.append(f"the counter's box is not black at {lit[0]} ({len(lit)} pixels)")
    return faults


def faults_of(image, exact=True):
    """What does not hold. Not exact: the picture went through scaling (a screenshot of a window that
    stretches the video), so positions and sizes are only roughly as drawn and the bars and the ramp are
    judged by their order and direction."""
    image = image.convert("RGB")
    width, height = image.size
    pixels = image.load()
    bars_end = height * 2 // 3
    faults = _counter(image, pixels, width, height, exact)
    if not exact:
        faults += [f"row {height // 3}: {f}" for f in _bars_in_order([pixels[x, height // 3] for x in range(width)])]
        for y in (height * 5 // 6, height - 3):
            faults += [f"row {y}: {f}" for f in _ramp([pixels[x, y] for x in range(width)])[1]]
        return faults
    bar_row = [pixels[x, bars_end // 2] for x in range(width)]
    bar_start, bar_faults = _bars(bar_row, width)
    faults += [f"row {bars_end // 2}: {f}" for f in bar_faults]
    # The bars fill the top two thirds, straight down. Rows in the block of lossy compression (MJPEG: 16
    # rows) where the bars meet the ramp are left out: it blends the colours of both across the block.
    for y in (bars_end // 2 + 1, bars_end - BLOCK):
        if [_bar_of(pixels[x, y]) for x in range(width)] != [_bar_of(p) for p in bar_row]:
            faults.append(f"row {y} is not the bars of row {bars_end // 2}")
    ramp_rows = (bars_end + BLOCK, (bars_end + height) // 2, height - 1)
    ramp_starts = []
    for y in ramp_rows:
        row = [pixels[x, y] for x in range(width)]
        start, ramp_faults = _ramp(row)
        if start is not None:
            ramp_faults += _ramp_ends(row, start)
        faults += [f"row {y}: {f}" for f in ramp_faults]
        ramp_starts.append(start)
    if bar_start is not None and None not in ramp_starts:
        if max(ramp_starts) - min(ramp_starts) > 1:
            faults.append(f"the ramp wraps at different places in different rows: {ramp_starts}")
        apart = (bar_start + ramp_starts[1]) % width
        if min(apart, width - apart) > EDGE:
            faults.append(f"the white bar begins at x={bar_start} and the ramp wraps at x={ramp_starts[1]}: "
                          f"they have not moved together")
    return faults


def main(argv):
    faults = faults_of(Image.open(argv[1]))
    print("\n".join(faults) if faults else "ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
