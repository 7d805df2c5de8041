#!/usr/bin/python3
"""Draws the program's icon for the desktop's icon theme at each size it is installed at.

The design is the tray's 32 x 32 icon (src/tray/icons/make_mainicon.sh): a framed landscape
with sky, sun, cloud and two hills. Each size is drawn anew from that design: the frame's bands
are placed on whole pixels of the size at hand (at least one pixel each, so that the frame stays
crisp when small), and the landscape is drawn eight times larger and reduced, which smooths its
curves. Run with Debian's python3 (python3-pil); commit the PNG files it writes.
"""
import os
import sys

from PIL import Image, ImageDraw

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
BLACK, OLIVE, YELLOW, MAROON = "#000000", "#808000", "#FFFF00", "#800000"
CYAN, BLUE, WHITE, GREEN, LIME = "#00FFFF", "#0000FF", "#FFFFFF", "#008000", "#00FF00"


def snap(edges, scale):
    """Left (or top) edges growing and right edges shrinking, on whole pixels, a pixel apart."""
    out = []
    for e in edges:
        v = round(e * scale)
        if out and v <= out[-1]:
            v = out[-1] + 1
        out.append(v)
    return out


def snap_down(edges, scale, size):
    out = []
    for e in edges:
        v = round(e * scale)
        if out and v >= out[-1]:
            v = out[-1] - 1
        out.append(min(v, size))
    return out


def landscape(width, height):
    """The picture inside the frame, drawn on a 22 x 18 grid stretched to width x height."""
    ss = 8
    img = Image.new("RGB", (width * ss, height * ss), CYAN)
    d = ImageDraw.Draw(img)
    sx, sy = width * ss / 22.0, height * ss / 18.0

    def box(x0, y0, x1, y1):
        return [x0 * sx, y0 * sy, x1 * sx - 1, y1 * sy - 1]

    d.rectangle(box(0, 0, 22, 6), fill=BLUE)
    d.ellipse(box(13.5, 1.5, 19.5, 7.5), fill=YELLOW)
    d.rectangle(box(2, 3, 8, 5), fill=WHITE)
    d.rectangle(box(4, 2, 7, 3), fill=WHITE)
    # Each hill is the upper half of an ellipse whose centre lies below the picture.
    d.ellipse(box(16.5 - 11, 19.5 - 9, 16.5 + 11, 19.5 + 9), fill=GREEN)
    d.ellipse(box(4.5 - 11, 21.5 - 9, 4.5 + 11, 21.5 + 9), fill=LIME)
    return img.resize((width, height), Image.LANCZOS)


def icon(size):
    s = size / 32.0
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # Along x: outer edge, moulding, inner edge, picture; along y the same, 2 units lower.
    lx = snap([1, 2, 4, 5], s)
    rx = snap_down([31, 30, 28, 27], s, size)
    ty = snap([3, 4, 6, 7], s)
    by = snap_down([29, 28, 26, 25], s, size)
    band = max(1, round(s))

    def rect(x0, y0, x1, y1, colour):
        if x1 > x0 and y1 > y0:
            d.rectangle([x0, y0, x1 - 1, y1 - 1], fill=colour)

    rect(lx[0], ty[0], rx[0], by[0], BLACK)
    rect(lx[1], ty[1], rx[1], by[1], OLIVE)
    # The moulding is lit from the top left.
    rect(lx[1], ty[1], rx[1], ty[1] + band, YELLOW)
    rect(lx[1], ty[1], lx[1] + band, by[1], YELLOW)
    rect(lx[1] + band, by[1] - band, rx[1], by[1], MAROON)
    rect(rx[1] - band, ty[1] + band, rx[1], by[1], MAROON)
    rect(lx[2], ty[2], rx[2], by[2], BLACK)
    w, h = rx[3] - lx[3], by[3] - ty[3]
    img.paste(landscape(w, h), (lx[3], ty[3]))
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "hicolor")
    for size in SIZES:
        folder = os.path.join(out, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        icon(size).save(os.path.join(folder, "velmora.png"), optimize=True)


if __name__ == "__main__":
    main()
