"""Reusable drawings: the astronaut, planets, stars, stones, hearts and button glyphs.

Each function returns a finished RGBA picture (Pillow Image) at the drawing density; sizes and
positions are in design units.
"""
import math
import random

from PIL import Image, ImageChops, ImageDraw

from . import canvas
from .canvas import Pic, blank, composite, darker, lighter, rgba, star_points, trim, units

OUTLINE = (38, 30, 70)  # the dark ink every cartoon shape is outlined with


# ---------------------------------------------------------------- stars

def star_icon(size, sparkle=False):
    """A chubby golden star with a smile; `sparkle` gives the brighter twinkle variant."""
    p = Pic(size, size)
    c = size / 2
    r = size * 0.40
    if sparkle:
        p.glow(c, c, size * 0.5, (255, 250, 190, 230))
    pts = star_points(c, c + size * 0.02, r, r * 0.55, 5)
    p.poly(pts, OUTLINE)
    # body: inset copy with a vertical gradient
    inner = star_points(c, c + size * 0.02, r - size * 0.035, (r - size * 0.035) * 0.55, 5)
    top = (255, 236, 90) if not sparkle else (255, 250, 170)
    bot = (255, 170, 20) if not sparkle else (255, 205, 60)
    p.poly(inner, p.vgrad((0, c - r, size, c + r), top, bot))
    # shine
    hl = star_points(c - size * 0.03, c - size * 0.02, r * 0.55, r * 0.3, 5)
    p.poly(hl, (255, 255, 255, 70 if not sparkle else 120))
    # face
    ey = c + size * 0.01
    for dx in (-0.085, 0.085):
        p.ellipse((c + dx * size - size * 0.028, ey - size * 0.05, c + dx * size + size * 0.028, ey + size * 0.03),
                  OUTLINE)
        p.circle(c + dx * size + size * 0.008, ey - size * 0.027, size * 0.01, (255, 255, 255))
    p.arc(c, ey + size * 0.045, size * 0.06, 20, 160, OUTLINE, size * 0.02)
    for dx in (-0.15, 0.15):
        p.circle(c + dx * size, ey + size * 0.05, size * 0.028, (255, 120, 110, 150))
    if sparkle:
        for (sx, sy, sr) in ((0.12, 0.18, 0.07), (0.86, 0.3, 0.055), (0.8, 0.84, 0.06), (0.2, 0.8, 0.045)):
            twinkle(p, sx * size, sy * size, sr * size, (255, 255, 255))
    return p.done()


def twinkle(p, x, y, r, color):
    """A four-pointed sparkle."""
    pts = []
    for i in range(8):
        rr = r if i % 2 == 0 else r * 0.22
        a = math.radians(-90 + i * 45)
        pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
    p.poly(pts, color)


def sparkle_pic(size, color=(255, 255, 255)):
    p = Pic(size, size)
    p.glow(size / 2, size / 2, size / 2, (255, 255, 230, 150))
    twinkle(p, size / 2, size / 2, size * 0.48, color)
    return p.done()


# ---------------------------------------------------------------- stones

def _blob(cx, cy, r, rng, n=11, wobble=0.18):
    pts = []
    off = rng.uniform(0, math.pi)
    for i in range(n):
        a = off + 2 * math.pi * i / n
        rr = r * (1 + rng.uniform(-wobble, wobble))
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def _smooth_poly(pts, iterations=3):
    # Chaikin corner cutting: a rounded outline from a jagged one.
    for _ in range(iterations):
        out = []
        n = len(pts)
        for i in range(n):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
            out.append((0.75 * x0 + 0.25 * x1, 0.75 * y0 + 0.25 * y1))
            out.append((0.25 * x0 + 0.75 * x1, 0.25 * y0 + 0.75 * y1))
        pts = out
    return pts


STONE_COLORS = [(150, 146, 160), (168, 150, 136), (132, 140, 150)]


def stone(size, variant, cracks=0):
    """A rounded grey space rock; `cracks` 0..4 draws it breaking (4: burst into pieces)."""
    rng = random.Random(100 + variant)
    base = STONE_COLORS[variant % 3]
    p = Pic(size, size)
    c = size / 2
    r = size * (0.40 if cracks < 4 else 0.2)
    outline = _smooth_poly(_blob(c, c, r, rng, 9, 0.16))
    if cracks >= 4:
        return _stone_pieces(size, variant)
    p.poly(outline, OUTLINE)
    inner = _smooth_poly(_blob(c, c, r - size * 0.035, random.Random(100 + variant), 9, 0.16))
    p.poly(inner, p.vgrad((0, c - r, size, c + r), lighter(base, 0.25), darker(base, 0.25)))
    for i in range(4):
        cx = c + rng.uniform(-0.5, 0.5) * r
        cy = c + rng.uniform(-0.5, 0.5) * r
        cr = r * rng.uniform(0.12, 0.22)
        p.circle(cx, cy, cr, darker(base, 0.22))
        p.circle(cx - cr * 0.15, cy - cr * 0.15, cr * 0.75, darker(base, 0.1))
    p.ellipse((c - r * 0.6, c - r * 0.75, c - r * 0.05, c - r * 0.4), (255, 255, 255, 70))
    if cracks:
        crng = random.Random(7 + variant)
        paths = [[(c, c - r * 0.95), (c - r * 0.15, c - r * 0.4), (c + r * 0.1, c), (c - r * 0.1, c + r * 0.5),
                  (c + r * 0.05, c + r * 0.95)],
                 [(c + r * 0.1, c), (c + r * 0.5, c - r * 0.2), (c + r * 0.95, c - r * 0.1)],
                 [(c - r * 0.1, c + r * 0.5), (c - r * 0.55, c + r * 0.55), (c - r * 0.9, c + r * 0.3)],
                 [(c - r * 0.15, c - r * 0.4), (c - r * 0.6, c - r * 0.45), (c - r * 0.85, c - r * 0.7)]]
        for k in range(min(cracks, 3)):
            p.line(paths[k], OUTLINE, size * (0.028 + 0.006 * cracks))
        if cracks >= 2:
            p.line(paths[3], OUTLINE, size * 0.03)
        if cracks >= 3:
            # the halves start to move apart: a light gap along the main crack
            p.line(paths[0], (255, 240, 200, 200), size * 0.012, caps=False)
            for _ in range(5):
                a = crng.uniform(0, 2 * math.pi)
                d = r * crng.uniform(1.0, 1.2)
                p.circle(c + d * math.cos(a), c + d * math.sin(a), size * 0.025, darker(base, 0.1))
    return p.done()


def _stone_pieces(size, variant):
    rng = random.Random(300 + variant)
    base = STONE_COLORS[variant % 3]
    p = Pic(size, size)
    c = size / 2
    for i in range(7):
        a = 2 * math.pi * i / 7 + rng.uniform(-0.3, 0.3)
        d = size * rng.uniform(0.24, 0.36)
        x, y = c + d * math.cos(a), c + d * math.sin(a)
        rr = size * rng.uniform(0.06, 0.1)
        pts = _smooth_poly(_blob(x, y, rr, rng, 5, 0.3), 2)
        p.poly(pts, OUTLINE)
        p.poly(_smooth_poly(_blob(x, y, rr * 0.7, random.Random(i), 5, 0.2), 2), base)
    # puff of dust in the middle
    for i in range(6):
        a = 2 * math.pi * i / 6
        p.circle(c + size * 0.09 * math.cos(a), c + size * 0.09 * math.sin(a), size * 0.08, (230, 225, 235, 120))
    twinkle(p, c, c, size * 0.16, (255, 240, 180))
    return p.done()


# ---------------------------------------------------------------- hearts

def heart_points(cx, cy, w, h, n=80):
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x / 34 * w, cy - (y - 2.5) / 31 * h))
    return pts


def heart(size_w, size_h, color=(255, 70, 100)):
    p = Pic(size_w, size_h)
    cx, cy = size_w / 2, size_h / 2
    p.poly(heart_points(cx, cy, size_w * 0.98, size_h * 0.96), OUTLINE)
    p.poly(heart_points(cx, cy, size_w * 0.84, size_h * 0.82),
           p.vgrad((0, 0, size_w, size_h), lighter(color, 0.25), darker(color, 0.15)))
    p.ellipse((size_w * 0.2, size_h * 0.2, size_w * 0.42, size_h * 0.38), (255, 255, 255, 150))
    return p.done()


def heart_halves(size_w, size_h):
    """Left and right halves of the heart, split along a zig-zag crack."""
    full = heart(size_w, size_h)
    zig = []
    steps = 6
    for i in range(steps + 1):
        y = size_h * i / steps
        x = size_w / 2 + (size_w * 0.07 if i % 2 else -size_w * 0.07)
        zig.append((x, y))
    left_poly = [(0, 0)] + zig + [(0, size_h)]
    right_poly = [(size_w, 0)] + zig + [(size_w, size_h)]
    out = []
    k = canvas.DENSITY
    zig_px = [(x * k, y * k) for x, y in zig]
    for poly, box in ((left_poly, (0, 0, int(size_w * 0.6), size_h)), (right_poly, (int(size_w * 0.4), 0, size_w, size_h))):
        m = Image.new("L", full.size, 0)
        ImageDraw.Draw(m).polygon([(x * k, y * k) for x, y in poly], fill=255)
        part = full.copy()
        part.putalpha(ImageChops.multiply(full.getchannel("A"), m))
        d = ImageDraw.Draw(part)
        d.line(zig_px, fill=rgba(OUTLINE), width=max(2, size_w // 22) * k)
        part.putalpha(ImageChops.multiply(part.getchannel("A"), m))
        out.append(part.crop(tuple(v * k for v in box)))
    return out


# ---------------------------------------------------------------- astronaut

SUIT = (250, 250, 255)
SUIT_SHADE = (205, 212, 235)
ACCENT = (255, 120, 40)
VISOR_TOP = (120, 200, 255)
VISOR_BOT = (40, 90, 200)


def _suit_fill(p, box):
    return p.vgrad(box, SUIT, SUIT_SHADE)


def astronaut_parts(scale=1.0):
    """The astronaut's parts for the skeleton and for the still picture.

    Returns {name: (image, pivot_px (x, y from top-left), figure_pos (x, y up from the body
    centre), z)}. Figure coordinates are at scale 1 times `scale`.
    """
    s = scale
    parts = {}

    def mk(name, w, h, draw_fn, pivot, pos, z):
        p = Pic(int(w * s), int(h * s))
        draw_fn(p, s)
        parts[name] = (p.done(), (pivot[0] * s, pivot[1] * s), (pos[0] * s, pos[1] * s), z)

    def backpack(p, s):
        p.rrect((4 * s, 4 * s, 146 * s, 116 * s), 26 * s, OUTLINE)
        p.rrect((10 * s, 10 * s, 140 * s, 110 * s), 22 * s, p.vgrad((0, 0, 150 * s, 120 * s), (190, 200, 225), (140, 150, 185)))
        p.rrect((16 * s, 22 * s, 30 * s, 96 * s), 6 * s, (255, 120, 40))
        p.rrect((120 * s, 22 * s, 134 * s, 96 * s), 6 * s, (255, 120, 40))
    mk("backpack", 150, 120, backpack, (75, 60), (0, 5), 0)

    def leg(flip):
        def f(p, s):
            p.rrect((4 * s, 2 * s, 46 * s, 78 * s), 18 * s, OUTLINE)
            p.rrect((9 * s, 4 * s, 41 * s, 72 * s), 14 * s, _suit_fill(p, (0, 0, 50 * s, 80 * s)))
            # boot
            bx0 = 0 if not flip else 2 * s
            p.rrect((bx0, 52 * s, bx0 + 48 * s, 84 * s), 14 * s, OUTLINE)
            p.rrect((bx0 + 5 * s, 56 * s, bx0 + 43 * s, 79 * s), 10 * s, (120, 130, 160))
            p.rrect((bx0 + 8 * s, 58 * s, bx0 + 26 * s, 64 * s), 3 * s, (170, 180, 210))
        return f
    mk("leg_l", 50, 86, leg(False), (25, 10), (-27, -52), 1)
    mk("leg_r", 50, 86, leg(True), (25, 10), (27, -52), 1)

    def torso(p, s):
        p.rrect((3 * s, 3 * s, 121 * s, 107 * s), 36 * s, OUTLINE)
        p.rrect((8 * s, 8 * s, 116 * s, 102 * s), 32 * s, _suit_fill(p, (0, 0, 124 * s, 110 * s)))
        # chest panel with three buttons
        p.rrect((30 * s, 36 * s, 94 * s, 74 * s), 10 * s, OUTLINE)
        p.rrect((34 * s, 40 * s, 90 * s, 70 * s), 8 * s, (90, 110, 170))
        for i, col in enumerate(((255, 80, 80), (255, 215, 60), (90, 220, 120))):
            p.circle((45 + i * 17) * s, 55 * s, 6 * s, col)
        # belt
        p.rrect((10 * s, 84 * s, 114 * s, 96 * s), 5 * s, ACCENT)
    mk("body", 124, 110, torso, (62, 55), (0, -5), 2)

    def arm(flip):
        def f(p, s):
            p.rrect((3 * s, 3 * s, 39 * s, 82 * s), 17 * s, OUTLINE)
            p.rrect((8 * s, 7 * s, 34 * s, 76 * s), 13 * s, _suit_fill(p, (0, 0, 42 * s, 84 * s)))
            p.rrect((8 * s, 44 * s, 34 * s, 52 * s), 3 * s, ACCENT)
            # glove
            p.circle(21 * s, 78 * s, 15 * s, OUTLINE)
            p.circle(21 * s, 78 * s, 11 * s, (255, 200, 60))
        return f
    mk("arm_l", 42, 96, arm(False), (21, 14), (-60, 28), 3)
    mk("arm_r", 42, 96, arm(True), (21, 14), (60, 28), 3)

    def head(p, s):
        cx, cy, r = 85 * s, 120 * s, 76 * s
        # antenna
        p.line([(cx + 30 * s, cy - r + 12 * s), (cx + 46 * s, cy - r - 22 * s)], OUTLINE, 7 * s)
        p.circle(cx + 47 * s, cy - r - 24 * s, 11 * s, OUTLINE)
        p.circle(cx + 47 * s, cy - r - 24 * s, 7.5 * s, (255, 80, 90))
        p.circle(cx, cy, r, OUTLINE)
        p.circle(cx, cy, r - 5 * s, p.vgrad((0, cy - r, 170 * s, cy + r), SUIT, SUIT_SHADE))
        # ear pieces
        for dx in (-1, 1):
            p.rrect((cx + dx * (r - 4 * s) - 10 * s, cy - 22 * s, cx + dx * (r - 4 * s) + 10 * s, cy + 22 * s), 8 * s, OUTLINE)
            p.rrect((cx + dx * (r - 4 * s) - 6 * s, cy - 18 * s, cx + dx * (r - 4 * s) + 6 * s, cy + 18 * s), 5 * s, ACCENT)
        # visor
        vb = (cx - 56 * s, cy - 44 * s, cx + 56 * s, cy + 44 * s)
        p.ellipse((vb[0] - 5 * s, vb[1] - 5 * s, vb[2] + 5 * s, vb[3] + 5 * s), OUTLINE)
        p.ellipse(vb, p.vgrad(vb, VISOR_TOP, VISOR_BOT))
        # face behind the visor: eyes, cheeks, smile
        for dx in (-22, 22):
            p.ellipse((cx + (dx - 9) * s, cy - 18 * s, cx + (dx + 9) * s, cy + 6 * s), (25, 25, 50))
            p.circle(cx + (dx + 3) * s, cy - 10 * s, 4 * s, (255, 255, 255))
        for dx in (-36, 36):
            p.ellipse((cx + (dx - 9) * s, cy + 8 * s, cx + (dx + 9) * s, cy + 18 * s), (255, 140, 170, 170))
        p.arc(cx, cy + 10 * s, 16 * s, 25, 155, (25, 25, 50), 5 * s)
        # visor shine
        p.ellipse((cx - 44 * s, cy - 38 * s, cx - 12 * s, cy - 22 * s), (255, 255, 255, 150))
        p.circle(cx + 36 * s, cy + 24 * s, 5 * s, (255, 255, 255, 110))
    mk("head", 170, 210, head, (85, 190), (0, 30), 4)
    return parts


def compose_parts(parts, pad=10, poses=None):
    """Draw the parts in their set-up pose into one picture (y up figure space)."""
    poses = poses or {}
    xs, ys = [], []
    for name, (img, piv, pos, z) in parts.items():
        x0 = pos[0] - piv[0]
        y0 = pos[1] + piv[1]
        uw, uh = units(img)
        xs += [x0, x0 + uw]
        ys += [y0, y0 - uh]
    minx, maxx, miny, maxy = min(xs) - pad, max(xs) + pad, min(ys) - pad, max(ys) + pad
    w, h = int(math.ceil(maxx - minx)), int(math.ceil(maxy - miny))
    out = blank(w, h)
    k = canvas.DENSITY
    for name, (img, piv, pos, z) in sorted(parts.items(), key=lambda kv: kv[1][3]):
        rot = poses.get(name, 0)
        uw, uh = units(img)
        if rot:
            # rotate about the pivot (clockwise positive, as in the engine)
            big = Image.new("RGBA", (img.width * 3, img.height * 3), (0, 0, 0, 0))
            big.paste(img, (int(img.width * 1.5 - piv[0] * k), int(img.height * 1.5 - piv[1] * k)))
            big = big.rotate(-rot, resample=Image.BICUBIC, center=(img.width * 1.5, img.height * 1.5))
            px, py = pos[0] - minx - uw * 1.5, maxy - pos[1] - uh * 1.5
            composite(out, big, px, py, rounded=True)
        else:
            px, py = pos[0] - piv[0] - minx, maxy - pos[1] - piv[1]
            composite(out, img, px, py, rounded=True)
    return out, (-minx, maxy)  # picture and the figure origin inside it (y down)


def astronaut_picture(scale=0.5, poses=None):
    # Room for arms turned out of the set-up box; trim() takes the spare border off again.
    img, _ = compose_parts(astronaut_parts(scale), pad=80, poses=poses or {"arm_l": 20, "arm_r": -20})
    return trim(img, 2)


# ---------------------------------------------------------------- planets

PLANETS = [
    # name, base colour, radius in the level animation
    ("Mercury", (176, 164, 158), 112),
    ("Venus", (240, 200, 120), 132),
    ("Earth", (60, 140, 235), 138),
    ("Mars", (222, 100, 60), 122),
    ("Jupiter", (222, 180, 135), 168),
    ("Saturn", (236, 206, 140), 122),
    ("Uranus", (140, 220, 228), 128),
    ("Neptune", (70, 110, 235), 132),
]

NAME_COLORS = [(190, 150, 140), (250, 170, 40), (40, 170, 90), (235, 80, 50), (200, 120, 60),
               (230, 170, 40), (40, 180, 200), (60, 100, 240)]


def _clip_to_disc(layer, cx, cy, r, ss):
    m = Image.new("L", layer.size, 0)
    ImageDraw.Draw(m).ellipse([(cx - r) * ss, (cy - r) * ss, (cx + r) * ss, (cy + r) * ss], fill=255)
    layer.putalpha(ImageChops.multiply(layer.getchannel("A"), m))
    return layer


def planet_surface(index, r, with_outline=True, caps=True):
    """The turning part of planet `index` (0 = Mercury): a disc of size 2r + margin, unshaded."""
    name, base, _ = PLANETS[index]
    m = 6
    size = int(2 * r + 2 * m)
    p = Pic(size, size, ss=3)
    c = size / 2
    rng = random.Random(1000 + index)
    if with_outline:
        p.circle(c, c, r + 4, OUTLINE)
    p.circle(c, c, r, base)
    feat = Pic(size, size, ss=3)
    if index == 0:  # Mercury: craters
        for _ in range(16):
            a, d = rng.uniform(0, 2 * math.pi), r * math.sqrt(rng.uniform(0, 0.9))
            cr = r * rng.uniform(0.07, 0.18)
            x, y = c + d * math.cos(a), c + d * math.sin(a)
            feat.circle(x, y, cr, darker(base, 0.22))
            feat.circle(x + cr * 0.12, y + cr * 0.12, cr * 0.78, darker(base, 0.1))
            feat.arc(x, y, cr, 200, 290, lighter(base, 0.35), cr * 0.18, caps=True)
    elif index == 1:  # Venus: swirling clouds
        for k in range(7):
            y = c - r + (k + 0.5) * 2 * r / 7
            pts = [(c - r + i * 2 * r / 20, y + math.sin(i * 0.7 + k) * r * 0.06) for i in range(21)]
            feat.line(pts, lighter(base, 0.3) if k % 2 else darker(base, 0.08), r * 0.12)
        feat.arc(c + r * 0.2, c - r * 0.1, r * 0.35, 0, 260, lighter(base, 0.4), r * 0.08)
    elif index == 2:  # Earth: continents and clouds
        for (ax, ay, ar) in ((-0.35, -0.25, 0.42), (0.4, 0.2, 0.36), (0.05, 0.55, 0.22), (-0.5, 0.45, 0.2),
                             (0.45, -0.5, 0.2)):
            pts = _smooth_poly(_blob(c + ax * r, c + ay * r, ar * r, rng, 12, 0.35), 3)
            feat.poly(pts, (80, 190, 90))
            inner = _smooth_poly(_blob(c + ax * r - ar * r * 0.1, c + ay * r, ar * r * 0.5, rng, 8, 0.3), 2)
            feat.poly(inner, (120, 210, 100))
        if caps:
            feat.ellipse((c - r * 0.6, c - r * 1.08, c + r * 0.6, c - r * 0.78), (250, 252, 255))
            feat.ellipse((c - r * 0.5, c + r * 0.82, c + r * 0.5, c + r * 1.08), (250, 252, 255))
    elif index == 3:  # Mars: dark plains and a polar cap
        for (ax, ay, ar) in ((-0.3, 0.1, 0.35), (0.35, -0.2, 0.3), (0.2, 0.5, 0.25)):
            pts = _smooth_poly(_blob(c + ax * r, c + ay * r, ar * r, rng, 10, 0.35), 3)
            feat.poly(pts, darker(base, 0.2))
        for _ in range(7):
            a, d = rng.uniform(0, 2 * math.pi), r * math.sqrt(rng.uniform(0, 0.8))
            feat.circle(c + d * math.cos(a), c + d * math.sin(a), r * rng.uniform(0.05, 0.1), darker(base, 0.12))
        if caps:
            feat.ellipse((c - r * 0.45, c - r * 1.05, c + r * 0.45, c - r * 0.8), (255, 250, 245))
    elif index in (4, 5, 6):  # banded giants
        bands = {4: [(240, 215, 180), (200, 140, 95), (245, 230, 205), (185, 120, 80), (235, 200, 160),
                     (205, 150, 110), (240, 220, 190)],
                 5: [(245, 225, 170), (220, 185, 120), (250, 235, 190), (210, 170, 110), (245, 220, 160)],
                 6: [(160, 230, 236), (130, 210, 220), (165, 232, 238), (135, 212, 222)]}[index]
        n = len(bands)
        for k, col in enumerate(bands):
            y0 = c - r + k * 2 * r / n
            y1 = y0 + 2 * r / n
            pts = [(c - r - 2 + i * (2 * r + 4) / 24, y0 + math.sin(i * 0.9 + k * 1.7) * r * 0.02) for i in range(25)]
            pts += [(c + r + 2 - i * (2 * r + 4) / 24, y1 + math.sin(i * 0.8 + k) * r * 0.02) for i in range(25)]
            feat.poly(pts, col)
    elif index == 7:  # Neptune: soft bands
        for k in range(5):
            y = c - r + (k + 0.5) * 2 * r / 5
            feat.line([(c - r, y), (c + r, y)], lighter(base, 0.12) if k % 2 else darker(base, 0.08), r * 0.22, caps=False)
    fl = _clip_to_disc(feat.im, c, c, r, feat.ss)
    p.im.alpha_composite(fl)
    return p.done()


def planet_shade(r):
    """Static light and shadow laid over a turning disc: lit from the upper left."""
    m = 6
    size = int(2 * r + 2 * m)
    p = Pic(size, size, ss=2)
    c = size / 2
    # shadow: a radial gradient centred up-left, dark towards the lower right rim
    sh = p.rgrad(c - r * 0.45, c - r * 0.45, r * 1.9, (10, 10, 40, 0), (10, 10, 40, 200))
    p.fill_mask(p.shape_mask("circle", c, c, r), sh)
    # rim light and a highlight
    p.fill_mask(p.shape_mask("circle", c, c, r), p.rgrad(c - r * 0.4, c - r * 0.45, r * 0.55, (255, 255, 255, 110), (255, 255, 255, 0)))
    p.ring(c, c, r, OUTLINE, 4)
    return p.done()


def planet_spot(index, r):
    """A feature that slides across the disc as the planet turns (Jupiter's red spot etc.)."""
    if index == 4:
        p = Pic(int(r * 0.5), int(r * 0.3))
        p.ellipse((2, 2, r * 0.5 - 2, r * 0.3 - 2), darker((215, 95, 60), 0.2))
        p.ellipse((6, 6, r * 0.5 - 6, r * 0.3 - 6), (225, 110, 70))
        p.ellipse((r * 0.12, r * 0.08, r * 0.34, r * 0.2), (240, 150, 110))
        return p.done()
    if index == 7:
        p = Pic(int(r * 0.45), int(r * 0.26))
        p.ellipse((2, 2, r * 0.45 - 2, r * 0.26 - 2), (30, 45, 140))
        p.ellipse((r * 0.1, r * 0.04, r * 0.3, r * 0.12), (230, 240, 255, 180))
        return p.done()
    if index == 5:
        p = Pic(int(r * 0.42), int(r * 0.12))
        p.ellipse((1, 1, r * 0.42 - 1, r * 0.12 - 1), (255, 245, 215))
        return p.done()
    # Uranus: a pale cloud streak
    p = Pic(int(r * 0.5), int(r * 0.1))
    p.ellipse((1, 1, r * 0.5 - 1, r * 0.1 - 1), (225, 250, 252))
    return p.done()


def ring_halves(r, index, tilt=0.28):
    """Back and front halves of the ring system around a planet of radius r (Saturn, Uranus).

    Returns [(picture, pivot_x, pivot_y)] for the back half then the front half; the pivot (as
    fractions, y up) is the planet's centre, so both halves go on the planet's position.
    """
    if index == 5:
        rx, cols, angle = r * 2.15, [(200, 170, 120), (240, 215, 160), (215, 185, 135), (250, 230, 185)], 0
    else:
        rx, cols, angle = r * 1.7, [(160, 215, 230), (205, 240, 246)], 78
    ry = rx * tilt
    w, h = int(2 * rx + 16), int(2 * ry + 16)
    full = Pic(w, h)
    cx, cy = w / 2, h / 2
    widths = r * (0.5 if index == 5 else 0.2)
    n = len(cols)
    full.ellipse((cx - rx - 4, cy - ry - 4, cx + rx + 4, cy + ry + 4), OUTLINE)
    for k, col in enumerate(cols):
        f = 1 - k * (widths / rx) / n
        full.ellipse((cx - rx * f, cy - ry * f, cx + rx * f, cy + ry * f), col)
    inner = 1 - widths / rx
    full.ellipse((cx - rx * inner - 3, cy - ry * inner - 3, cx + rx * inner + 3, cy + ry * inner + 3), OUTLINE)
    hole = Image.new("L", full.im.size, 255)
    s = full.ss
    ImageDraw.Draw(hole).ellipse([(cx - rx * inner) * s, (cy - ry * inner) * s, (cx + rx * inner) * s, (cy + ry * inner) * s], fill=0)
    full.im.putalpha(ImageChops.multiply(full.im.getchannel("A"), hole))
    img = full.done()
    if angle:
        img = img.rotate(-angle, expand=True, resample=Image.BICUBIC)
    # Cut along whole units, so each half is as many units at every density.
    k = canvas.DENSITY
    W, H = img.width // k, img.height // k
    if (W * k, H * k) != img.size:
        img = img.crop((0, 0, W * k, H * k))
    mx, my = W / 2, H / 2
    if angle == 0:
        boxes = [(0, 0, W, int(my)), (0, int(my), W, H)]  # far half above, near half below
    else:
        boxes = [(0, 0, int(mx), H), (int(mx), 0, W, H)]  # far half on the left
    out = []
    for (x0, y0, x1, y1) in boxes:
        part = img.crop((x0 * k, y0 * k, x1 * k, y1 * k))
        out.append((part, (mx - x0) / (x1 - x0), 1 - (my - y0) / (y1 - y0)))
    return out


def planet_picture(index, r):
    """A finished planet (surface, shading, rings) for buttons and backgrounds."""
    surf = planet_surface(index, r)
    shade = planet_shade(r)
    disc = surf.copy()
    if index in (4, 7):
        spot = planet_spot(index, r)
        dw, dh = units(disc)
        composite(disc, spot, dw / 2 + r * 0.1, dh / 2 + r * 0.25)
    disc.alpha_composite(shade)
    if index not in (5, 6):
        return disc
    halves = ring_halves(r, index)
    size = int(max(max(units(h[0])) for h in halves) * 2 + units(disc)[0])
    out = blank(size, size)
    cx = cy = size / 2

    def put(img, px, py):
        uw, uh = units(img)
        composite(out, img, cx - px * uw, cy - (1 - py) * uh, rounded=True)
    put(halves[0][0], halves[0][1], halves[0][2])
    put(disc, 0.5, 0.5)
    put(halves[1][0], halves[1][1], halves[1][2])
    return trim(out, 2)


def sun_picture(r):
    size = int(r * 2.6)
    p = Pic(size, size, ss=3)
    c = size / 2
    p.glow(c, c, size / 2, (255, 220, 90, 170))
    for i in range(12):
        a = math.radians(i * 30)
        a1, a2 = a - 0.12, a + 0.12
        tip = r * 1.22
        p.poly([(c + r * 0.85 * math.cos(a1), c + r * 0.85 * math.sin(a1)), (c + tip * math.cos(a), c + tip * math.sin(a)),
                (c + r * 0.85 * math.cos(a2), c + r * 0.85 * math.sin(a2))], (255, 180, 40))
    p.circle(c, c, r + 4, (240, 120, 20))
    p.circle(c, c, r, p.rgrad(c - r * 0.3, c - r * 0.3, r * 1.6, (255, 250, 170), (255, 170, 30)))
    return p.done()


def sun_face(r):
    """The sun's friendly face (drawn over the turning disc)."""
    size = int(r * 2)
    p = Pic(size, size)
    c = size / 2
    for dx in (-0.3, 0.3):
        p.ellipse((c + (dx - 0.08) * r, c - 0.2 * r, c + (dx + 0.08) * r, c + 0.05 * r), (120, 60, 20))
        p.circle(c + (dx + 0.03) * r, c - 0.12 * r, 0.03 * r, (255, 255, 255))
    p.arc(c, c + 0.1 * r, 0.28 * r, 25, 155, (120, 60, 20), 0.07 * r)
    for dx in (-0.5, 0.5):
        p.circle(c + dx * r, c + 0.15 * r, 0.1 * r, (255, 120, 80, 140))
    return p.done()


# ---------------------------------------------------------------- button glyphs

def round_button(size, color, glyph, pressed=False):
    """A glossy round button with a glyph function glyph(p, cx, cy, r)."""
    p = Pic(size, size)
    c = size / 2
    r = size * 0.46
    col = darker(color, 0.18) if pressed else color
    p.circle(c, c + size * 0.03, r, darker(col, 0.45))  # base lip
    p.circle(c, c, r, OUTLINE)
    p.circle(c, c, r - size * 0.035, p.vgrad((0, c - r, size, c + r), lighter(col, 0.3), darker(col, 0.12)))
    p.ellipse((c - r * 0.62, c - r * 0.86, c + r * 0.62, c - r * 0.2), (255, 255, 255, 80))
    glyph(p, c, c + (size * 0.02 if pressed else 0), r * 0.6)
    return p.done()


def glyph_house(p, cx, cy, r, color=(255, 255, 255)):
    roof = [(cx, cy - r * 0.95), (cx + r * 0.95, cy - r * 0.05), (cx - r * 0.95, cy - r * 0.05)]
    p.poly(roof, OUTLINE)
    p.line(roof + [roof[0]], OUTLINE, r * 0.22)
    p.poly([(cx, cy - r * 0.78), (cx + r * 0.72, cy - r * 0.12), (cx - r * 0.72, cy - r * 0.12)], (255, 90, 80))
    p.rrect((cx - r * 0.62, cy - r * 0.15, cx + r * 0.62, cy + r * 0.85), r * 0.1, OUTLINE)
    p.rrect((cx - r * 0.52, cy - r * 0.1, cx + r * 0.52, cy + r * 0.75), r * 0.08, color)
    p.rrect((cx - r * 0.16, cy + r * 0.25, cx + r * 0.16, cy + r * 0.75), r * 0.08, (120, 80, 50))


def glyph_arrow_left(p, cx, cy, r, color=(255, 255, 255)):
    pts = [(cx - r * 0.95, cy), (cx - r * 0.05, cy - r * 0.85), (cx - r * 0.05, cy - r * 0.38),
           (cx + r * 0.85, cy - r * 0.38), (cx + r * 0.85, cy + r * 0.38), (cx - r * 0.05, cy + r * 0.38),
           (cx - r * 0.05, cy + r * 0.85)]
    p.poly(pts, OUTLINE, OUTLINE, r * 0.28)
    inner = [(cx - r * 0.72, cy), (cx - r * 0.17, cy - r * 0.55), (cx - r * 0.17, cy - r * 0.24),
             (cx + r * 0.72, cy - r * 0.24), (cx + r * 0.72, cy + r * 0.24), (cx - r * 0.17, cy + r * 0.24),
             (cx - r * 0.17, cy + r * 0.55)]
    p.poly(inner, color)


def glyph_note(p, cx, cy, r, color=(255, 255, 255)):
    for col, w in ((OUTLINE, 0.16), (color, 0)):
        grow = w * r
        p.ellipse((cx - r * 0.75 - grow, cy + r * 0.35 - grow, cx - r * 0.15 + grow, cy + r * 0.85 + grow), col)
        p.ellipse((cx + r * 0.15 - grow, cy + r * 0.2 - grow, cx + r * 0.75 + grow, cy + r * 0.7 + grow), col)
        p.line([(cx - r * 0.2, cy + r * 0.6), (cx - r * 0.2, cy - r * 0.75)], col, r * 0.16 + 2 * grow, caps=False)
        p.line([(cx + r * 0.7, cy + r * 0.45), (cx + r * 0.7, cy - r * 0.9)], col, r * 0.16 + 2 * grow, caps=False)
        p.poly([(cx - r * 0.28 - grow, cy - r * 0.68 - grow), (cx + r * 0.78 + grow, cy - r * 0.98 - grow),
                (cx + r * 0.78 + grow, cy - r * 0.6 + grow), (cx - r * 0.28 - grow, cy - r * 0.3 + grow)], col)


def glyph_slash(p, cx, cy, r):
    p.line([(cx - r * 0.9, cy - r * 0.9), (cx + r * 0.9, cy + r * 0.9)], OUTLINE, r * 0.4)
    p.line([(cx - r * 0.9, cy - r * 0.9), (cx + r * 0.9, cy + r * 0.9)], (255, 70, 70), r * 0.22)


def glyph_door(p, cx, cy, r, color=(255, 255, 255)):
    # an open door with an arrow leaving it
    p.rrect((cx - r * 0.85, cy - r * 0.9, cx + r * 0.15, cy + r * 0.9), r * 0.12, OUTLINE)
    p.rrect((cx - r * 0.7, cy - r * 0.75, cx + r * 0.0, cy + r * 0.75), r * 0.08, (120, 80, 160))
    p.poly([(cx - r * 0.7, cy - r * 0.75), (cx - r * 0.2, cy - r * 0.55), (cx - r * 0.2, cy + r * 0.95),
            (cx - r * 0.7, cy + r * 0.75)], color)
    p.circle(cx - r * 0.33, cy + r * 0.1, r * 0.07, OUTLINE)
    p.line([(cx + r * 0.05, cy), (cx + r * 0.85, cy)], OUTLINE, r * 0.32)
    p.poly([(cx + r * 1.05, cy), (cx + r * 0.55, cy - r * 0.42), (cx + r * 0.55, cy + r * 0.42)], OUTLINE)
    p.line([(cx + r * 0.1, cy), (cx + r * 0.75, cy)], (255, 220, 80), r * 0.16)
    p.poly([(cx + r * 0.9, cy), (cx + r * 0.62, cy - r * 0.25), (cx + r * 0.62, cy + r * 0.25)], (255, 220, 80))


def glyph_x(p, cx, cy, r, color=(255, 255, 255)):
    for col, w in ((OUTLINE, 0.42), (color, 0.24)):
        p.line([(cx - r * 0.6, cy - r * 0.6), (cx + r * 0.6, cy + r * 0.6)], col, r * w)
        p.line([(cx - r * 0.6, cy + r * 0.6), (cx + r * 0.6, cy - r * 0.6)], col, r * w)


def glyph_play(p, cx, cy, r, color=(255, 255, 255)):
    pts = [(cx - r * 0.5, cy - r * 0.8), (cx + r * 0.85, cy), (cx - r * 0.5, cy + r * 0.8)]
    p.poly(pts, OUTLINE, OUTLINE, r * 0.3)
    p.poly([(cx - r * 0.35, cy - r * 0.55), (cx + r * 0.55, cy), (cx - r * 0.35, cy + r * 0.55)], color)


def glyph_replay(p, cx, cy, r, color=(255, 255, 255)):
    for col, w in ((OUTLINE, 0.42), (color, 0.22)):
        p.arc(cx, cy, r * 0.62, -60, 220, col, r * w)
    tip = (cx + r * 0.62 * math.cos(math.radians(-60)), cy + r * 0.62 * math.sin(math.radians(-60)))
    tri = [(tip[0] + r * 0.42, tip[1] - r * 0.2), (tip[0] - r * 0.15, tip[1] - r * 0.45), (tip[0] + r * 0.05, tip[1] + r * 0.3)]
    p.poly(tri, OUTLINE, OUTLINE, r * 0.16)
    p.poly(tri, color)


def glyph_grid(p, cx, cy, r, color=(255, 255, 255)):
    s = r * 0.42
    for i, col in enumerate(((255, 90, 90), (90, 200, 255), (255, 210, 60), (110, 220, 110))):
        x = cx + (-1 if i % 2 == 0 else 1) * r * 0.45
        y = cy + (-1 if i < 2 else 1) * r * 0.45
        p.rrect((x - s - 3, y - s - 3, x + s + 3, y + s + 3), s * 0.4, OUTLINE)
        p.rrect((x - s, y - s, x + s, y + s), s * 0.35, col)
