#!/usr/bin/env python3
"""Draws the product's icons and writes them next to this script (and the logo into web/).

The motif is a thick circle open at its upper right with a dot in the opening.

- Window icons: a tile with rounded corners, shaded from white (upper left) to light blue
  (lower right), bearing the motif in blue. On the 32 x 32 grid the tile covers 26 x 26;
  around it a faint near-white edge (alpha below 6) fades out, so the files carry straight,
  not premultiplied, alpha.
- Tray icon: the motif alone, black (0, 0, 0) with alpha only, 44 x 44, filling the 36 x 36
  square 4 pixels in from every edge. Every pixel is sampled 4 x 4 times, so its alpha is
  one of the 17 values round(n * 255 / 16), n = 0..16.
- Symbolic tray icon: the same motif as filled outlines on a 16 x 16 canvas, 1 unit in from
  every edge, for the icon theme; desktops recolour symbolic icons to suit the panel.

Standard library only; the output is the same on every run. The generated files are checked
in, so the build needs no Python. Run again after changing the drawing:

    python3 config/icons/draw_icons.py          # write the files
    python3 config/icons/draw_icons.py --check  # exit 1 if a file differs from the drawing
"""

import math
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
WEB = HERE.parent.parent / "web"

# ---- the motif, in units of its outer radius, y pointing up --------------------------------
RING_RADIUS = 0.80      # centre line of the stroke
RING_HALF_WIDTH = 0.20  # the stroke is 0.4 wide, so it reaches from 0.6 to 1.0
GAP_CENTRE = 45.0       # degrees: the opening faces the upper right
GAP_HALF = 38.0         # the stroke ends (round caps) at 7 and 83 degrees
DOT_RADIUS = 0.20       # as wide as the stroke, on its centre line in the middle of the opening


def _point_on_ring(degrees):
    a = math.radians(degrees)
    return RING_RADIUS * math.cos(a), RING_RADIUS * math.sin(a)


CAPS = (_point_on_ring(GAP_CENTRE - GAP_HALF), _point_on_ring(GAP_CENTRE + GAP_HALF))
DOT = _point_on_ring(GAP_CENTRE)


def motif_distance(x, y):
    """Signed distance (negative inside) from (x, y) to the motif of outer radius 1."""
    angle = math.degrees(math.atan2(y, x))
    off = (angle - GAP_CENTRE + 180.0) % 360.0 - 180.0
    if abs(off) < GAP_HALF:
        ring = min(math.hypot(x - cx, y - cy) for cx, cy in CAPS) - RING_HALF_WIDTH
    else:
        ring = abs(math.hypot(x, y) - RING_RADIUS) - RING_HALF_WIDTH
    dot = math.hypot(x - DOT[0], y - DOT[1]) - DOT_RADIUS
    return min(ring, dot)


# ---- the window icon, drawn on a 32 x 32 grid and scaled -------------------------------------
GRID = 32.0
TILE_CENTRE = 16.0
TILE_HALF = 13.0          # 26 x 26
TILE_CORNER = 5.5
HALO_WIDTH = 2.0          # the faint edge reaches 2 grid units beyond the tile
HALO_ALPHA = 5.0          # at the tile's rim, fading linearly to 0
HALO_COLOUR = (250, 252, 255)
TILE_LIGHT = (255, 255, 255)
TILE_BLUE = (200, 222, 252)
MOTIF_BLUE = (38, 102, 230)
MOTIF_RADIUS = 8.6        # the motif on the tile, in grid units


def tile_distance(u, v):
    qx = abs(u - TILE_CENTRE) - (TILE_HALF - TILE_CORNER)
    qy = abs(v - TILE_CENTRE) - (TILE_HALF - TILE_CORNER)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - TILE_CORNER


def tile_motif_distance(u, v):
    return motif_distance((u - TILE_CENTRE) / MOTIF_RADIUS, (TILE_CENTRE - v) / MOTIF_RADIUS) * MOTIF_RADIUS


def window_sample(u, v):
    """(premultiplied r, g, b, alpha 0..1) of one sample point."""
    d = tile_distance(u, v)
    if d <= 0.0:
        if tile_motif_distance(u, v) < 0.0:
            colour = MOTIF_BLUE
        else:
            t = min(max((u + v - 2 * (TILE_CENTRE - TILE_HALF)) / (4 * TILE_HALF), 0.0), 1.0)
            colour = tuple(a + (b - a) * t for a, b in zip(TILE_LIGHT, TILE_BLUE))
        alpha = 1.0
    elif d < HALO_WIDTH:
        colour = HALO_COLOUR
        alpha = HALO_ALPHA / 255.0 * (1.0 - d / HALO_WIDTH)
    else:
        return 0.0, 0.0, 0.0, 0.0
    return colour[0] * alpha, colour[1] * alpha, colour[2] * alpha, alpha


def render_window_icon(size, samples=8):
    scale = GRID / size  # grid units per pixel
    margin = 0.75 * scale
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            cu, cv = (x + 0.5) * scale, (y + 0.5) * scale
            d = tile_distance(cu, cv)
            smooth = d > HALO_WIDTH + margin or (d < -margin and abs(tile_motif_distance(cu, cv)) > margin)
            if smooth:
                # Flat colour or a linear shade: the centre sample is the pixel's mean.
                acc = window_sample(cu, cv)
            else:
                acc = [0.0, 0.0, 0.0, 0.0]
                for j in range(samples):
                    for i in range(samples):
                        s = window_sample((x + (i + 0.5) / samples) * scale, (y + (j + 0.5) / samples) * scale)
                        for k in range(4):
                            acc[k] += s[k]
                acc = [a / (samples * samples) for a in acc]
            alpha = int(acc[3] * 255.0 + 0.5)
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes(min(255, int(c / acc[3] + 0.5)) for c in acc[:3]) + bytes([alpha])
        rows.append(bytes(row))
    return rows


# ---- the tray icon ---------------------------------------------------------------------------
TRAY_SIZE = 44
TRAY_INSET = 4            # the motif fills the 36 x 36 square 4 pixels in
TRAY_SAMPLES = 4          # 4 x 4 samples: coverage n / 16


def render_tray_icon():
    centre = TRAY_SIZE / 2.0
    radius = (TRAY_SIZE - 2 * TRAY_INSET) / 2.0
    rows = []
    for y in range(TRAY_SIZE):
        row = bytearray()
        for x in range(TRAY_SIZE):
            n = 0
            for j in range(TRAY_SAMPLES):
                for i in range(TRAY_SAMPLES):
                    u = x + (i + 0.5) / TRAY_SAMPLES
                    v = y + (j + 0.5) / TRAY_SAMPLES
                    if motif_distance((u - centre) / radius, (centre - v) / radius) < 0.0:
                        n += 1
            full = TRAY_SAMPLES * TRAY_SAMPLES
            row += bytes([0, 0, 0, (n * 255 + full // 2) // full])
        rows.append(bytes(row))
    return rows


# ---- the symbolic tray icon -----------------------------------------------------------------
SYMBOLIC_SIZE = 16.0
SYMBOLIC_INSET = 1.0
SYMBOLIC_COLOUR = "#2e3436"  # the usual ink of symbolic icons; hosts replace it


def render_symbolic_icon():
    """An SVG of filled shapes only: symbolic icons are recoloured by their fill."""
    centre = SYMBOLIC_SIZE / 2.0
    scale = centre - SYMBOLIC_INSET  # the motif's outer radius

    def point(radius, degrees):
        a = math.radians(degrees)
        return f"{centre + scale * radius * math.cos(a):.3f} {centre - scale * radius * math.sin(a):.3f}"

    outer, inner = RING_RADIUS + RING_HALF_WIDTH, RING_RADIUS - RING_HALF_WIDTH
    start, end = GAP_CENTRE + GAP_HALF, GAP_CENTRE - GAP_HALF  # the stroke runs the long way round
    cap = scale * RING_HALF_WIDTH
    ring = (f"M {point(outer, start)} A {scale * outer:.3f} {scale * outer:.3f} 0 1 0 {point(outer, end)} "
            f"A {cap:.3f} {cap:.3f} 0 0 0 {point(inner, end)} "
            f"A {scale * inner:.3f} {scale * inner:.3f} 0 1 1 {point(inner, start)} "
            f"A {cap:.3f} {cap:.3f} 0 0 0 {point(outer, start)} Z")
    dot_x, dot_y = point(RING_RADIUS, GAP_CENTRE).split()
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            f'  <path fill="{SYMBOLIC_COLOUR}" d="{ring}"/>\n'
            f'  <circle fill="{SYMBOLIC_COLOUR}" cx="{dot_x}" cy="{dot_y}" r="{scale * DOT_RADIUS:.3f}"/>\n'
            f'</svg>\n').encode()


# ---- file formats ----------------------------------------------------------------------------
def png(rows):
    """An 8-bit RGBA PNG, no ancillary chunks."""
    height, width = len(rows), len(rows[0]) // 4

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns(entries):
    """Apple icon file of PNG entries: [(type, png bytes)]."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(entries):
    """Windows icon file of PNG entries: [(size, png bytes)]."""
    head = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(head) + 16 * len(entries)
    directory, images = b"", b""
    for size, data in entries:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(images))
        images += data
    return head + directory + images


def build():
    window = {size: png(render_window_icon(size)) for size in (16, 32, 48, 128, 256)}
    return {
        HERE / "32x32.png": window[32],
        HERE / "128x128.png": window[128],
        HERE / "128x128@2x.png": window[256],
        HERE / "icon.icns": icns([(b"ic07", window[128]), (b"ic08", window[256])]),
        HERE / "icon.ico": ico([(s, window[s]) for s in (16, 32, 48, 256)]),
        HERE / "tray_icon.png": png(render_tray_icon()),
        HERE / "tray_icon-symbolic.svg": render_symbolic_icon(),
        WEB / "logo.png": window[256],
    }


def main(argv):
    files = build()
    if argv[1:] == ["--check"]:
        stale = [str(p) for p, data in files.items() if not p.exists() or p.read_bytes() != data]
        for p in stale:
            print("differs from the drawing:", p, file=sys.stderr)
        return 1 if stale else 0
    if argv[1:]:
        print(__doc__, file=sys.stderr)
        return 2
    for path, data in files.items():
        path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
