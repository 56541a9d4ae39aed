#!/usr/bin/env python3
"""Draws Tarnelo's camera icon and writes it as tarnelo.ico: 32 x 32 in 16 and in 256 colours."""
import struct
import sys

SIZE = 32

# The 16 standard colours; the 256-colour palette starts with them and adds shades.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
       (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DARK_GREY, LIGHT_GREY, WHITE, NAVY, BLUE, CYAN, RED = 0, 8, 7, 15, 4, 12, 14, 9


def draw():
    """Camera seen from the front: body, viewfinder hump, lens in rings, flash and a red record light.
    Each pixel is (16-colour index, 256-colour index) or None where transparent."""
    px = [[None] * SIZE for _ in range(SIZE)]
    shades = {}  # extra colours of the 256-colour picture

    def shade(rgb):
        if rgb not in shades:
            shades[rgb] = 16 + len(shades)
        return shades[rgb]

    for y in range(SIZE):
        for x in range(SIZE):
            inside_body = 3 <= x <= 28 and 9 <= y <= 27
            inside_hump = 10 <= x <= 20 and 5 <= y <= 9
            if not (inside_body or inside_hump):
                continue
            edge = x in (3, 28) or y in (27,) or (inside_hump and (y == 5 or x in (10, 20))) or (
                inside_body and y == 9 and not 10 <= x <= 20)
            if edge:
                px[y][x] = (BLACK, BLACK)
            else:
                g = 70 + (27 - y) * 4  # lit from above
                px[y][x] = (DARK_GREY, shade((g, g, g + 10)))
    cx, cy = 15.5, 18.0
    for y in range(SIZE):
        for x in range(SIZE):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= 2.2:
                px[y][x] = (BLACK, shade((10, 10, 30)))
            elif d <= 4.2:
                b = int(120 + 30 * (4.2 - d))
                px[y][x] = (NAVY, shade((20, 40, b)))
            elif d <= 5.5:
                px[y][x] = (BLUE, shade((60, 110, 230)))
            elif d <= 7.0:
                px[y][x] = (LIGHT_GREY, shade((200, 200, 210)))
            elif d <= 7.8:
                px[y][x] = (BLACK, BLACK)
    px[16][14] = px[16][13] = (WHITE, WHITE)  # highlight on the glass
    for y in range(11, 14):
        for x in range(22, 27):
            px[y][x] = (WHITE, shade((250, 250, 220)))
    px[12][5] = px[12][6] = px[13][5] = px[13][6] = (RED, shade((230, 30, 30)))
    palette256 = VGA + [None] * (256 - 16)
    for rgb, index in shades.items():
        palette256[index] = rgb
    palette256 = [c if c else (0, 0, 0) for c in palette256]
    return px, palette256


def image(px, palette, bits, which):
    colours = len(palette)
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, bits, 0, 0, 0, 0, colours, 0)
    pal = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in palette)
    xor = b''
    and_mask = b''
    for y in reversed(range(SIZE)):
        row = [(p[which] if p else 0) for p in px[y]]
        if bits == 4:
            data = bytes((row[i] << 4) | row[i + 1] for i in range(0, SIZE, 2))
        else:
            data = bytes(row)
        xor += data + b'\0' * (-len(data) % 4)
        mask = 0
        for x in range(SIZE):
            mask = (mask << 1) | (0 if px[y][x] else 1)
        and_mask += struct.pack('>I', mask)
    return header + pal + xor + and_mask, colours


def main(path):
    px, palette256 = draw()
    images = [image(px, VGA, 4, 0), image(px, palette256, 8, 1)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    bits = [4, 8]
    for (data, colours), b in zip(images, bits):
        out += struct.pack('<BBBBHHII', SIZE, SIZE, colours if colours < 256 else 0, 0, 1, b, len(data), offset)
        offset += len(data)
    for data, _ in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'tarnelo.ico')
