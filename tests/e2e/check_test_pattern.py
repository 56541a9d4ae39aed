"""Checks that a picture is the test picture, upright and unmirrored, by features located independently.

check_test_pattern.py IMAGE WIDTH HEIGHT: the bottom-left WIDTHxHEIGHT of IMAGE (a window screenshot, or a
snapshot of exactly that size) shows the colour bars in their order (white, yellow, cyan, green, magenta,
red, blue, black, moving sideways, so in any rotation) over the top two thirds, each an eighth of the width,
a grey ramp rising from left to right (once wrapped) along the bottom third, and the frame counter's black
box at the top left.
The camera's own brightness and contrast may have dimmed the picture, so colours are told by which of red,
green and blue stand out in the row, not by their levels.
"""
import sys

from PIL import Image

BARS = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0)]
NAMES = ["white", "yellow", "cyan", "green", "magenta", "red", "blue", "black"]


def bar_classifier(row):
    """A pixel's colour by which of its channels stand out against its own brightest (black: too dark to
    tell against the row's brightest); unclear pixels are None."""
    brightest = max(max(p) for p in row)

    def classify(pixel):
        top = max(pixel)
        if top < brightest * 0.25:
            return BARS.index((0, 0, 0))
        levels = [c / top for c in pixel]
        if any(0.35 < level < 0.65 for level in levels):
            return None
        return BARS.index(tuple(1 if level >= 0.65 else 0 for level in levels))
    return classify


def runs(values, minimum):
    out = []
    for v in values:
        if out and out[-1][0] == v:
            out[-1][1] += 1
        else:
            out.append([v, 1])
    return [r for r in out if r[1] >= minimum]


def check(path, width, height):
    image = Image.open(path).convert("RGB")
    if image.width < width or image.height < height:
        return f"{image.width}x{image.height} is smaller than {width}x{height}"
    picture = image.crop((0, image.height - height, width, image.height))
    px = picture.load()

    pixels = [px[x, int(height * 0.45)] for x in range(width)]
    if max(max(p) for p in pixels) < 16:
        return "the picture is black"
    classify = bar_classifier(pixels)
    row = [classify(p) for p in pixels]
    bars = [r for r in runs(row, max(2, width // 100)) if r[0] is not None]
    merged = []
    for colour, length in bars:
        if merged and merged[-1][0] == colour:
            merged[-1][1] += length
        else:
            merged.append([colour, length])
    order = [colour for colour, _ in merged]
    if len(set(order)) < 8:
        return "bars seen: " + ", ".join(NAMES[c] for c in order)
    for a, b in zip(order, order[1:]):
        if b != (a + 1) % 8:
            return "bars out of order: " + ", ".join(NAMES[c] for c in order)
    for colour, length in merged[1:-1]:
        if abs(length - width / 8) > width * 0.03:
            return f"the {NAMES[colour]} bar is {length} wide, not an eighth of {width}"

    y = int(height * 0.85)
    greys = [px[x, y] for x in range(width)]
    if any(max(p) - min(p) > 24 for p in greys):
        return "the bottom third is not grey"
    levels = [sum(p) / 3 for p in greys]
    step = max(1, width // 64)
    drops = sum(1 for x in range(step, width, step) if levels[x] < levels[x - step] - 8)
    if drops > 1 or max(levels) - min(levels) < 60:
        return f"the bottom third is no ramp rising to the right ({drops} drops, range {max(levels) - min(levels):.0f})"

    corner = [sum(px[x, y]) / 3 for x in range(0, max(2, width // 200)) for y in range(0, max(2, height // 200))]
    if max(corner) > min(levels) + 24:
        return "no counter box at the top left"
    return None


problem = check(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
print(f"{sys.argv[1]}: " + (problem or "the test picture"))
sys.exit(1 if problem else 0)
