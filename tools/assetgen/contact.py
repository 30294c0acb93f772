"""The contact sheet: every picture of the asset root, and one posed frame of every export.

Exports are posed by a small evaluator of our armature format (linear between keyframes, which is
close enough for a look at the art) and drawn with Pillow's affine transform.
"""
import json
import math
import os
import re

from PIL import Image, ImageDraw

from .canvas import font

PLIST_FRAME = re.compile(r"<key>([^<]+)</key>\s*<dict>\s*<key>frame</key>\s*<string>\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\}</string>")


def read_frames(plist_path, picture_path):
    sheet = Image.open(picture_path).convert("RGBA")
    with open(plist_path) as f:
        text = f.read()
    frames = {}
    for m in PLIST_FRAME.finditer(text):
        name, x, y, w, h = m.group(1), *map(int, m.groups()[1:])
        frames[name] = sheet.crop((x, y, x + w, y + h))
    return frames


def _value(keys, frame, field, default):
    ks = [k for k in keys if field in k]
    if not ks:
        return default
    if frame <= ks[0]["frame"]:
        return ks[0][field]
    for a, b in zip(ks, ks[1:]):
        if a["frame"] <= frame <= b["frame"]:
            if a.get("ease") == "step" or field == "display":
                return a[field]
            t = (frame - a["frame"]) / max(1e-9, b["frame"] - a["frame"])
            if a.get("ease") == "cubic":
                t = t * t * (3 - 2 * t)
            return a[field] + (b[field] - a[field]) * t
    return ks[-1][field]


def pose_picture(doc, frames, anim_name, frame, size=(480, 270), units=(960, 540)):
    arm = doc["armatures"][0]
    anim = next(a for a in arm["animations"] if a["name"] == anim_name)
    tl = anim["timelines"]
    k = size[0] / units[0]
    world = {}
    draws = []
    for order, b in enumerate(arm["bones"]):
        keys = tl.get(b["name"], [])
        x = _value(keys, frame, "x", b["x"])
        y = _value(keys, frame, "y", b["y"])
        rot = _value(keys, frame, "rotation", b["rotation"])
        sx = _value(keys, frame, "scaleX", b["scaleX"])
        sy = _value(keys, frame, "scaleY", b["scaleY"])
        op = _value(keys, frame, "opacity", b.get("opacity", 255))
        disp = _value(keys, frame, "display", b.get("display", ""))
        r = math.radians(-rot)  # clockwise positive
        c, s = math.cos(r), math.sin(r)
        local = (c * sx, -s * sy, x, s * sx, c * sy, y)  # (a, b, tx, d, e, ty): [a b; d e] + t
        parent = world.get(b.get("parent", ""))
        if parent:
            pa, pb, ptx, pd, pe, pty = parent
            la, lb, ltx, ld, le, lty = local
            local = (pa * la + pb * ld, pa * lb + pb * le, pa * ltx + pb * lty + ptx,
                     pd * la + pe * ld, pd * lb + pe * le, pd * ltx + pe * lty + pty)
        world[b["name"]] = local
        if disp and disp in frames and op > 0:
            draws.append((b.get("z", 0), order, disp, local, op, b.get("pivotX", 0.5), b.get("pivotY", 0.5)))
    canvas = Image.new("RGBA", size, (0, 0, 0, 255))
    ox, oy = size[0] / 2, size[1] / 2
    for z, order, disp, m, op, px, py in sorted(draws):
        img = frames[disp]
        w, h = img.size
        a, b_, tx, d, e, ty = m
        # image pixel (u, v) -> bone space (u - px w, h - v - py h) -> world -> canvas
        # canvas x = ox + k (a X + b Y + tx), canvas y = oy - k (d X + e Y + ty)
        A = k * a
        B = -k * b_
        C = ox + k * (a * (-px * w) + b_ * (h - py * h) + tx)
        D = -k * d
        E = k * e
        F = oy - k * (d * (-px * w) + e * (h - py * h) + ty)
        det = A * E - B * D
        if abs(det) < 1e-9:
            continue
        ia, ib, id_, ie = E / det, -B / det, -D / det, A / det
        ic = -(ia * C + ib * F)
        if_ = -(id_ * C + ie * F)
        layer = img.transform(size, Image.AFFINE, (ia, ib, ic, id_, ie, if_), resample=Image.BILINEAR)
        if op < 255:
            layer.putalpha(layer.getchannel("A").point(lambda v: v * int(op) // 255))
        canvas.alpha_composite(layer)
    return canvas


def make(out, pictures, exports, path):
    """pictures: list of (relative path, image); exports: {armature name: doc}."""
    tiles = []
    for rel, img in pictures:
        tiles.append((rel, img))
    for name, doc in exports.items():
        folder = f"{out}/picOrbs/ani/{name}"
        frames = read_frames(f"{folder}/{name}0.plist", f"{folder}/{name}0.qtex")
        anims = [a["name"] for a in doc["armatures"][0]["animations"]]
        for an in anims:
            units = (960, 540) if name != "astronaut" else (480, 480)
            size = (480, 270) if name != "astronaut" else (240, 240)
            tiles.append((f"{name} '{an}'", pose_picture(doc, frames, an, 36, size, units)))
    cell_w, cell_h, label_h = 250, 190, 22
    cols = 8
    big = [t for t in tiles if t[1].width > 500 or t[0].startswith("solarsystemyx")]
    small = [t for t in tiles if t not in big]
    rows_small = (len(small) + cols - 1) // cols
    big_cols = 4
    big_w, big_h = 500, 300
    rows_big = (len(big) + big_cols - 1) // big_cols
    W = cols * cell_w
    H = rows_small * (cell_h + label_h) + rows_big * (big_h + label_h) + 20
    sheet = Image.new("RGBA", (W, H), (48, 46, 72, 255))
    d = ImageDraw.Draw(sheet)
    f = font("andika-regular", 13)
    checker = Image.new("RGBA", (16, 16), (78, 76, 104, 255))
    ImageDraw.Draw(checker).rectangle([0, 0, 7, 7], fill=(92, 90, 120, 255))
    ImageDraw.Draw(checker).rectangle([8, 8, 15, 15], fill=(92, 90, 120, 255))

    def place(rel, img, x, y, cw, ch):
        bg = Image.new("RGBA", (cw - 8, ch - 8))
        for yy in range(0, ch, 16):
            for xx in range(0, cw, 16):
                bg.paste(checker, (xx, yy))
        sheet.paste(bg, (x + 4, y + 4))
        s = min((cw - 12) / img.width, (ch - 12) / img.height, 1.0)
        im = img.convert("RGBA")
        if s < 1.0:
            im = im.resize((max(1, int(img.width * s)), max(1, int(img.height * s))), Image.LANCZOS)
        sheet.alpha_composite(im, (x + (cw - im.width) // 2, y + (ch - im.height) // 2))
        d.text((x + 6, y + ch + 2), f"{rel} {img.width}x{img.height}", font=f, fill=(235, 235, 245, 255))

    y = 10
    for i, (rel, img) in enumerate(small):
        cx, cy = (i % cols) * cell_w, y + (i // cols) * (cell_h + label_h)
        place(rel, img, cx, cy, cell_w, cell_h)
    y += rows_small * (cell_h + label_h)
    for i, (rel, img) in enumerate(big):
        cx, cy = (i % big_cols) * big_w, y + (i // big_cols) * (big_h + label_h)
        place(rel, img, cx, cy, big_w, big_h)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    sheet.convert("RGB").save(path, format="PNG")
