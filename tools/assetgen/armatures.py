"""Skeletal exports (docs/armature-format.md): the astronaut and the eight planet levels.

Each export comes with its own sprite sheet (picture + plist); frame names carry the export's
prefix because the sprite-frame cache is shared by the whole game.
"""
import json
import math
import random

from PIL import Image

from . import icons as I
from . import canvas
from .canvas import Pic, units, write_bytes
from .pictures import starfield
from .sheets import shrunk, write_sheet

FPS = 24
# Two pixels a unit on the largest view (1080 pixels high); the levels are fitted into the view and
# so drawn at most at their own size (1 on views 960 units wide and wider).
PIXELS_PER_UNIT = 2.0
LEVEL_SCALE = 1.0


def stored(img, shown, name):
    """A frame for a picture never drawn larger than `shown` (screen pixels per picture pixel on
    the largest view): below 1 the sheet holds it scaled down (rounded up to the percent), keeping its
    design size."""
    k = min(1.0, math.ceil(shown * 100 - 1e-9) / 100)
    if k >= 1.0:
        return (name, img)
    return (name, shrunk(img, k), tuple(int(v) for v in units(img)))


def bone(name, parent="", x=0.0, y=0.0, display="", pivot=(0.5, 0.5), z=0, rotation=0.0, scale=(1.0, 1.0),
         opacity=255):
    return {"name": name, "parent": parent, "x": round(x, 2), "y": round(y, 2), "rotation": round(rotation, 2),
            "scaleX": round(scale[0], 4), "scaleY": round(scale[1], 4), "z": z, "display": display,
            "pivotX": round(pivot[0], 4), "pivotY": round(pivot[1], 4), "opacity": opacity}


def key(frame, ease=None, **values):
    k = {"frame": frame}
    for n, v in values.items():
        k[n] = round(v, 3) if isinstance(v, float) else v
    if ease == "cubic":
        k["ease"] = "cubic"
        k["curve"] = [0.42, 0, 0.58, 1]
    elif ease:
        k["ease"] = ease
    return k


def export_doc(name, bones, animations):
    return {"format": "solar-armature", "version": 1,
            "armatures": [{"name": name, "bones": bones, "animations": animations}]}


def write_export(out, folder, name, pieces, doc):
    # pieces: one list of frames a sheet, (name, image[, design size]) as sheets.write_sheet takes
    # them; sheet k is "<name><k>.qtex" with its frame list "<name><k>.plist"
    base = f"{out}/picOrbs/ani/{folder}"
    for k, frames in enumerate(pieces):
        write_sheet(frames, f"{base}/{name}{k}.qtex", f"{base}/{name}{k}.plist")
    if canvas.DENSITY == 1:  # in design units: one export serves every density
        write_bytes(f"{base}/{name}.ExportJson", (json.dumps(doc, indent=1) + "\n").encode())


# ---------------------------------------------------------------- astronaut

def astronaut(out):
    parts = I.astronaut_parts(1.0)
    frames, bones = [], [bone("root")]
    setup_rot = {"arm_l": 15, "arm_r": -15}
    for name, (img, piv, pos, z) in sorted(parts.items(), key=lambda kv: kv[1][3]):
        fname = f"astronaut_{name}.png"
        # The moon game draws the astronaut at 0.4, its breathing body at up to 1.05 of that.
        frames.append(stored(img, 0.4 * (1.05 if name == "body" else 1.0) * PIXELS_PER_UNIT, fname))
        bones.append(bone(name, "root", pos[0], pos[1], fname, (piv[0] / units(img)[0], 1 - piv[1] / units(img)[1]), z,
                          setup_rot.get(name, 0)))
    hy = parts["head"][2][1]
    by = parts["body"][2][1]
    normal = {"name": "normal", "frameRate": FPS, "length": 48, "loop": True, "blendIn": 0.2, "timelines": {
        "root": [key(0, "cubic", y=0.0), key(24, "cubic", y=9.0), key(48, y=0.0)],
        "body": [key(0, "cubic", scaleX=1.0, scaleY=1.0, y=by), key(24, "cubic", scaleX=1.03, scaleY=1.05, y=by + 2),
                 key(48, scaleX=1.0, scaleY=1.0, y=by)],
        "head": [key(0, "cubic", y=hy, rotation=0.0), key(12, "cubic", y=hy + 2, rotation=-3.0),
                 key(30, "cubic", y=hy + 6, rotation=3.0), key(48, y=hy, rotation=0.0)],
        "arm_l": [key(0, "cubic", rotation=15.0), key(24, "cubic", rotation=24.0), key(48, rotation=15.0)],
        "arm_r": [key(0, "cubic", rotation=-15.0), key(24, "cubic", rotation=-24.0), key(48, rotation=-15.0)],
        "backpack": [key(0, "cubic", y=5.0), key(24, "cubic", y=8.0), key(48, y=5.0)],
    }}
    go = {"name": "go", "frameRate": FPS, "length": 24, "loop": True, "blendIn": 0.1, "timelines": {
        "root": [key(0, "cubic", y=0.0), key(12, "cubic", y=28.0), key(24, y=0.0)],
        "arm_l": [key(0, "cubic", rotation=15.0), key(12, "cubic", rotation=150.0), key(24, rotation=15.0)],
        "arm_r": [key(0, "cubic", rotation=-15.0), key(12, "cubic", rotation=-150.0), key(24, rotation=-15.0)],
        "leg_l": [key(0, "cubic", rotation=0.0), key(12, "cubic", rotation=12.0), key(24, rotation=0.0)],
        "leg_r": [key(0, "cubic", rotation=0.0), key(12, "cubic", rotation=-12.0), key(24, rotation=0.0)],
        "head": [key(0, "cubic", y=hy), key(12, "cubic", y=hy + 6), key(24, y=hy)],
    }}
    doc = export_doc("astronaut", bones, [normal, go])
    write_export(out, "astronaut", "astronaut", [frames], doc)
    return doc


# ---------------------------------------------------------------- planets

# name, radius, colour of each moon; orbit radii (x, y) and period in frames (divides LENGTH)
MOONS = {
    2: [("Moon", 26, (225, 225, 215), 265, 80, 240, 0.0)],
    3: [("Phobos", 13, (190, 160, 140), 190, 55, 120, 0.0), ("Deimos", 10, (200, 180, 165), 250, 72, 240, 2.0)],
    4: [("Io", 15, (250, 220, 110), 235, 52, 80, 0.5), ("Europa", 13, (235, 225, 200), 275, 62, 120, 2.0),
        ("Ganymede", 19, (190, 175, 160), 320, 74, 240, 3.5), ("Callisto", 16, (150, 135, 120), 365, 86, 240, 0.9)],
    5: [("Titan", 18, (240, 190, 100), 350, 90, 240, 1.2)],
    6: [("Titania", 14, (210, 210, 220), 260, 150, 240, 0.3)],
    7: [("Triton", 16, (230, 210, 210), 250, 84, 240, 4.0)],
}
LENGTH = 240
SUN_SCALE = [1.35, 1.1, 0.95, 0.8, 0.58, 0.45, 0.32, 0.24]


def moon_picture(r, color):
    m = 4
    size = int(2 * r + 2 * m)
    p = Pic(size, size)
    c = size / 2
    rng = random.Random(int(r * 10 + color[0]))
    p.circle(c, c, r + 2.5, I.OUTLINE)
    p.circle(c, c, r, color)
    for _ in range(3):
        a, d = rng.uniform(0, 6.28), r * rng.uniform(0, 0.6)
        cr = r * rng.uniform(0.15, 0.28)
        p.circle(c + d * math.cos(a), c + d * math.sin(a), cr, I.darker(color, 0.15))
    img = p.done()
    img.alpha_composite(I.planet_shade(r).resize(img.size, Image.LANCZOS))
    return img


def orbit_picture(rx, ry):
    w, h = int(2 * rx + 8), int(2 * ry + 8)
    p = Pic(w, h, ss=2)
    cx, cy = w / 2, h / 2
    n = int(2 * math.pi * max(rx, ry) / 14)
    for i in range(n):
        a = 2 * math.pi * i / n
        p.circle(cx + rx * math.cos(a), cy + ry * math.sin(a), 2.0, (255, 255, 255, 70))
    return p.done()


def name_picture(text, color):
    f_size = 68
    w, h = 90 + int(len(text) * f_size * 0.58), 120
    p = Pic(w, h)
    p.text((w / 2, h / 2 + 6), text, "andika", f_size, (20, 10, 50, 140), stroke=14, stroke_fill=(20, 10, 50, 140))
    p.text((w / 2, h / 2), text, "andika", f_size, (255, 255, 255), stroke=14, stroke_fill=I.OUTLINE)
    p.text((w / 2, h / 2), text, "andika", f_size, (255, 255, 255), stroke=8, stroke_fill=color)
    from .canvas import trim
    return trim(p.done(), 4)


def level(out, n):
    i = n - 1
    pname, base, r = I.PLANETS[i]
    # The level is fitted whole into every view (at most at scale 1): the planet and its name stay
    # within about 200 units of the centre line, clear of the arrows.
    r = int(r * 0.8)
    pre = f"yx{n}_"
    frames = []
    bones = []
    tl = {}

    def add_frame(name, img, shown=None):
        fname = pre + name + ".png"
        frames.append(stored(img, shown, fname) if shown else (fname, img))
        return fname

    # The sky is a sheet of its own: it is drawn enlarged (the level fills the view's width), so
    # the 3x set holds it, and only it, of the level (make_dense).
    bg_name = pre + "bg.png"
    bones.append(bone("bg", "", 0, 0, bg_name, z=0))

    # the sun in the upper left, smaller the farther the planet; on every view from 720 to 1400
    # wide (the actor scaled to the view) it stays clear of the back button and the left arrow
    ss = SUN_SCALE[i] * 0.7
    sun = I.sun_picture(100)
    # far planets show a small sun: the sheet holds it no larger than it is drawn
    shown = ss * LEVEL_SCALE * PIXELS_PER_UNIT
    bones.append(bone("sun", "", -290 + (1 - ss) * 60, 150 + (1 - ss) * 20, add_frame("sun", sun, shown), z=1,
                      scale=(ss, ss)))
    bones.append(bone("sunface", "", -290 + (1 - ss) * 60, 150 + (1 - ss) * 20,
                      add_frame("sunface", I.sun_face(100), shown * 1.04), z=2, scale=(ss, ss)))
    tl["sun"] = [key(0, rotation=0.0), key(80, rotation=40.0), key(160, rotation=80.0), key(240, rotation=120.0)]
    tl["sunface"] = [key(0, "cubic", scaleX=ss, scaleY=ss), key(60, "cubic", scaleX=ss * 1.04, scaleY=ss * 0.97),
                     key(120, "cubic", scaleX=ss, scaleY=ss), key(180, "cubic", scaleX=ss * 1.04, scaleY=ss * 0.97),
                     key(240, scaleX=ss, scaleY=ss)]

    # twinkling stars
    sp = add_frame("sparkle", I.sparkle_pic(40))
    rng = random.Random(900 + n)
    placed = 0
    while placed < 8:
        x, y = rng.uniform(-450, 450), rng.uniform(-250, 250)
        if abs(x) < r + 140 and abs(y - 30) < r + 80:
            continue
        name = f"twinkle{placed}"
        bones.append(bone(name, "", x, y, sp, z=1, scale=(0.6, 0.6), opacity=0))
        ph = (placed * 29) % 60
        tl[name] = [key(0, opacity=0, scaleX=0.3, scaleY=0.3)]
        for start in range(ph, LENGTH - 30, 60 + placed * 4):
            tl[name] += [key(start, "cubic", opacity=0, scaleX=0.3, scaleY=0.3, rotation=0.0),
                         key(start + 15, "cubic", opacity=255, scaleX=0.8, scaleY=0.8, rotation=45.0),
                         key(start + 30, opacity=0, scaleX=0.3, scaleY=0.3, rotation=90.0)]
        tl[name].sort(key=lambda k: k["frame"])
        # drop duplicate frames
        seen, keys = set(), []
        for k in tl[name]:
            if k["frame"] not in seen:
                seen.add(k["frame"])
                keys.append(k)
        tl[name] = keys
        placed += 1

    # the planet group bobs gently; everything of the planet hangs under it
    py = 42
    bones.append(bone("planet", "", 0, py, z=3))
    tl["planet"] = [key(0, "cubic", y=float(py)), key(120, "cubic", y=py + 10.0), key(240, y=float(py))]

    moons = MOONS.get(i, [])
    for k, (mname, mr, mcol, rx, ry, period, phase) in enumerate(moons):
        bones.append(bone(f"orbit{k}", "planet", 0, 0, add_frame(f"orbit{k}", orbit_picture(rx * 0.85, ry * 0.8)), z=2))

    if i in (5, 6):
        halves = I.ring_halves(r, i, tilt=0.28 if i == 5 else 0.45)
        back, front = halves
        bones.append(bone("ring_back", "planet", 0, 0, add_frame("ring_back", back[0]), (back[1], back[2]), z=4))
        bones.append(bone("ring_front", "planet", 0, 0, add_frame("ring_front", front[0]), (front[1], front[2]), z=8))
        # the rings shimmer: a slow breathing of their width
        for nm in ("ring_back", "ring_front"):
            tl[nm] = [key(0, "cubic", scaleX=1.0, scaleY=1.0), key(120, "cubic", scaleX=1.015, scaleY=1.04),
                      key(240, scaleX=1.0, scaleY=1.0)]

    surf = I.planet_surface(i, r, caps=False)
    bones.append(bone("surface", "planet", 0, 0, add_frame("surface", surf), z=5))
    if i in (0, 1, 2, 3):
        sign = -1 if i == 1 else 1  # Venus turns the other way
        tl["surface"] = [key(f, rotation=float(sign * f * 1.5)) for f in (0, 60, 120, 180, 240)]
    if i == 2:
        # clouds drifting over the Earth, a little faster than the ground
        sw, sh = (int(v) for v in units(surf))
        cl = Pic(sw, sh)
        c = sw / 2
        crng = random.Random(3)
        for _ in range(6):
            a, d = crng.uniform(0, 6.28), r * crng.uniform(0.2, 0.7)
            x, y = c + d * math.cos(a), c + d * math.sin(a)
            cl.ellipse((x - r * 0.2, y - r * 0.05, x + r * 0.2, y + r * 0.05), (255, 255, 255, 150))
            cl.ellipse((x - r * 0.1, y - r * 0.09, x + r * 0.08, y + r * 0.02), (255, 255, 255, 150))
        bones.append(bone("clouds", "planet", 0, 0, add_frame("clouds", cl.done()), z=6))
        tl["clouds"] = [key(f, rotation=float(f * 2.25)) for f in (0, 60, 120, 180, 240)]
    if i >= 4:
        spot = I.planet_spot(i, r)
        sname = add_frame("spot", spot)
        lat = {4: -0.3, 5: 0.25, 6: 0.15, 7: -0.25}[i] * r
        chord = math.sqrt(r * r - lat * lat) - units(spot)[0] * 0.3
        for s_i in range(2):
            nm = f"spot{s_i}"
            bones.append(bone(nm, "planet", 0, lat, sname, z=6, opacity=0))
            keys = []
            start = s_i * LENGTH // 2
            for f in range(0, LENGTH + 1, 6):
                t = ((f - start) % LENGTH) / (LENGTH / 2)  # 0..1 on the near side, 1..2 on the far side
                if t <= 1.0:
                    th = math.pi * (t - 0.5)
                    keys.append(key(f, x=chord * math.sin(th), y=lat, scaleX=max(0.05, math.cos(th)),
                                    opacity=int(255 * min(1.0, math.cos(th) * 3))))
                else:
                    keys.append(key(f, x=chord, y=lat, scaleX=0.05, opacity=0))
            tl[nm] = keys
    shade = I.planet_shade(r)
    if i in (2, 3):
        # polar ice stays at the poles while the ground turns beneath it
        sw, sh = (int(v) for v in units(shade))
        caps = Pic(sw, sh)
        c = sw / 2
        caps.ellipse((c - r * 0.55, c - r * 1.0, c + r * 0.55, c - r * 0.8), (250, 252, 255))
        caps.ellipse((c - r * 0.42, c + r * 0.84, c + r * 0.42, c + r * 1.0), (250, 252, 255))
        cimg = caps.done()
        cimg.alpha_composite(shade)
        shade = cimg
    bones.append(bone("shade", "planet", 0, 0, add_frame("shade", shade), z=7))

    for k, (mname, mr, mcol, rx, ry, period, phase) in enumerate(moons):
        rx, ry = rx * 0.85, ry * 0.8
        img = add_frame(f"moon{k}", moon_picture(mr, mcol))
        for side, z in (("back", 3), ("front", 9)):
            nm = f"moon{k}_{side}"
            bones.append(bone(nm, "planet", rx, 0, img, z=z))
            keys = []
            for f in range(0, LENGTH + 1, 2):
                a = 2 * math.pi * f / period + phase
                x, y = rx * math.cos(a), ry * math.sin(a)
                front = y < 0
                vis = front if side == "front" else not front
                depth = 1.0 + (-y / ry) * 0.12  # nearer is a little bigger
                keys.append(key(f, x=x, y=y, opacity=255 if vis else 0, scaleX=depth, scaleY=depth))
            tl[nm] = keys

    nm_img = name_picture(pname, I.NAME_COLORS[i])
    bones.append(bone("name", "", 0, -140, add_frame("name", nm_img), z=10))
    tl["name"] = [key(0, "cubic", scaleX=1.0, scaleY=1.0, rotation=0.0),
                  key(30, "cubic", scaleX=1.07, scaleY=1.07, rotation=-2.0),
                  key(60, "cubic", scaleX=1.0, scaleY=1.0, rotation=0.0),
                  key(90, "cubic", scaleX=1.07, scaleY=1.07, rotation=2.0),
                  key(120, "cubic", scaleX=1.0, scaleY=1.0, rotation=0.0),
                  key(150, "cubic", scaleX=1.07, scaleY=1.07, rotation=-2.0),
                  key(180, "cubic", scaleX=1.0, scaleY=1.0, rotation=0.0),
                  key(210, "cubic", scaleX=1.07, scaleY=1.07, rotation=2.0),
                  key(240, scaleX=1.0, scaleY=1.0, rotation=0.0)]

    # parents before children: the order above already has "planet" before its parts
    go = {"name": "go", "frameRate": FPS, "length": LENGTH, "loop": True, "blendIn": 0.0, "timelines": tl}
    arm = f"solarsystemyx{n}"
    doc = export_doc(arm, bones, [go])
    write_export(out, arm, arm, [frames, [(bg_name, level_background(n))]], doc)
    return doc


def level_background(n):
    return starfield(1000, 760, 500 + n, (14, 16, 64), (46, 34, 118), density=1.1)


def make_dense(out):
    """The 3x set's part of the levels: each level's sky (sheet 1); the level's other sheet, drawn
    no larger than 2x covers, comes from the 2x set there."""
    for n in range(1, 9):
        arm = f"solarsystemyx{n}"
        base = f"{out}/picOrbs/ani/{arm}"
        write_sheet([(f"yx{n}_bg.png", level_background(n))], f"{base}/{arm}1.qtex", f"{base}/{arm}1.plist")


def make_all(out):
    docs = {"astronaut": astronaut(out)}
    for n in range(1, 9):
        docs[f"solarsystemyx{n}"] = level(out, n)
    return docs
