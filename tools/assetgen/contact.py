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
from .picfile import open_picture

PLIST_FRAME = re.compile(r"<key>([^<]+)</key>\s*<dict>\s*<key>frame</key>\s*<string>\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\}</string>")
SOURCE_SIZE = re.compile(r"<key>sourceSize</key>\s*<string>\{(\d+),(\d+)\}</string>")


def read_frames(plist_path, picture_path):
    sheet = open_picture(picture_path).convert("RGBA")
    with open(plist_path) as f:
        text = f.read()
    frames = {}
    for m in PLIST_FRAME.finditer(text):
        name, x, y, w, h = m.group(1), *map(int, m.groups()[1:])
        crop = sheet.crop((x, y, x + w, y + h))
        # a frame stored smaller than shown is posed at its design size
        src = SOURCE_SIZE.search(text, m.end())
        if src and (int(src.group(1)), int(src.group(2))) != (w, h):
            crop = crop.resize((int(src.group(1)), int(src.group(2))), Image.LANCZOS)
        frames[name] = crop
    return frames


def export_frames(folder, name):
    """Every frame of an export's sheets ("<name>0", "<name>1", ... as far as they go)."""
    frames, k = {}, 0
    while os.path.exists(f"{folder}/{name}{k}.plist"):
        frames.update(read_frames(f"{folder}/{name}{k}.plist", f"{folder}/{name}{k}.qtex"))
        k += 1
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
        frames = export_frames(folder, name)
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
    shots = mockups(out, exports)
    shot_cols, shot_w, shot_h = 3, 666, 312
    rows_shots = (len(shots) + shot_cols - 1) // shot_cols
    W = cols * cell_w
    H = rows_shots * (shot_h + label_h) + rows_small * (cell_h + label_h) + rows_big * (big_h + label_h) + 30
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
    for i, (rel, img) in enumerate(shots):
        cx, cy = (i % shot_cols) * shot_w, y + (i // shot_cols) * (shot_h + label_h)
        im = img.convert("RGBA").resize((shot_w - 8, int(img.height * (shot_w - 8) / img.width)), Image.LANCZOS)
        sheet.alpha_composite(im, (cx + 4, cy + 4))
        d.text((cx + 6, cy + im.height + 6), f"screen: {rel} (view 1170 x 540)", font=f, fill=(255, 235, 160, 255))
    y += rows_shots * (shot_h + label_h) + 10
    for i, (rel, img) in enumerate(small):
        cx, cy = (i % cols) * cell_w, y + (i // cols) * (cell_h + label_h)
        place(rel, img, cx, cy, cell_w, cell_h)
    y += rows_small * (cell_h + label_h)
    for i, (rel, img) in enumerate(big):
        cx, cy = (i % big_cols) * big_w, y + (i // big_cols) * (big_h + label_h)
        place(rel, img, cx, cy, big_w, big_h)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    sheet.convert("RGB").save(path, format="PNG")


# ---------------------------------------------------------------- screen mock-ups

def _load(out, rel, cache={}):
    key = (out, rel)
    if key not in cache:
        cache[key] = open_picture(f"{out}/{rel}").convert("RGBA")
    return cache[key]


def _atlas_text(out, w):
    pic = _load(out, w["charMap"])
    iw, ih, start = w["itemWidth"], w["itemHeight"], ord(w["startChar"])
    text = w.get("text", "")
    img = Image.new("RGBA", (max(1, iw * len(text)), ih), (0, 0, 0, 0))
    for i, ch in enumerate(text):
        k = ord(ch) - start
        if 0 <= k and (k + 1) * iw <= pic.width:
            img.alpha_composite(pic.crop((k * iw, 0, (k + 1) * iw, ih)), (i * iw, 0))
    return img


def _draw_widget(out, canvas, w, ox, oy, H, shifts, path, hidden):
    """Draws widget w whose parent's content origin is at (ox, oy) (y up, canvas units)."""
    tag = w.get("tag", -1)
    mypath = path + (tag,)
    if mypath in hidden or w.get("visible", True) is False:
        return
    t = w["type"]
    img = None
    if t == "ImageView":
        img = _load(out, w["image"])
    elif t == "Button":
        img = _load(out, w["normal"])
    elif t == "TextAtlas":
        img = _atlas_text(out, w)
    default_anchor = 0.0 if t == "Widget" else 0.5
    ax, ay = w.get("anchorX", default_anchor), w.get("anchorY", default_anchor)
    sx, sy = w.get("scaleX", 1.0), w.get("scaleY", 1.0)
    if img is not None:
        cw, ch = img.size
    else:
        cw, ch = w.get("width", 0), w.get("height", 0)
    x = w.get("x", 0) + shifts.get(mypath, 0)
    y = w.get("y", 0)
    left = ox + x - ax * cw * sx
    bottom = oy + y - ay * ch * sy
    if img is not None:
        im = img
        if (sx, sy) != (1.0, 1.0):
            im = img.resize((max(1, int(cw * sx)), max(1, int(ch * sy))), Image.LANCZOS)
        if w.get("flipX"):
            im = im.transpose(Image.FLIP_LEFT_RIGHT)
        _paste_clipped(canvas, im, left, H - bottom - im.height)
    for c in sorted(w.get("children", []), key=lambda c: c.get("z", 0)):
        _draw_widget(out, canvas, c, left, bottom, H, shifts, mypath, hidden)


def _fits(canvas, im, x, y):
    return x >= 0 and y >= 0 and x + im.width <= canvas.width and y + im.height <= canvas.height


def _paste_clipped(canvas, im, x, y):
    x, y = int(round(x)), int(round(y))
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(canvas.width, x + im.width), min(canvas.height, y + im.height)
    if x1 <= x0 or y1 <= y0:
        return
    canvas.alpha_composite(im.crop((x0 - x, y0 - y, x1 - x, y1 - y)), (x0, y0))


def _extra(out, canvas, rel, x, y, scale=1.0, flip=False):
    im = _load(out, rel)
    if scale != 1.0:
        im = im.resize((int(im.width * scale), int(im.height * scale)), Image.LANCZOS)
    if flip:
        im = im.transpose(Image.FLIP_LEFT_RIGHT)
    _paste_clipped(canvas, im, x - im.width / 2, canvas.height - y - im.height / 2)


def screen(out, layout_rel, W, shift_paths=(), hidden=(), under=None, root_dx=0.0, extras=()):
    H = 540
    canvas = under.copy() if under is not None else Image.new("RGBA", (W, H), (0, 0, 0, 255))
    with open(f"{out}/{layout_rel}") as f:
        doc = json.load(f)
    d = (W - 960) / 2
    shifts = {tuple(p): d for p in shift_paths}
    root = doc["root"]
    for c in sorted(root.get("children", []), key=lambda c: c.get("z", 0)):
        _draw_widget(out, canvas, c, root_dx, 0, H, shifts, (), set(tuple(h) for h in hidden))
    for e in extras:
        _extra(out, canvas, *e)
    return canvas


def mockups(out, exports, W=1170):
    """The screens as they look on a view W units wide (code-made buttons included)."""
    H = 540
    back = ("comm/menu_down1.qtex", 130 / 2, H - 45, 0.7)
    more0 = ("gmore/dt/button5.qtex", W - 60, H / 2)
    shots = []
    shots.append(("home", screen(out, "solarsystem/solarsystem_bt.json", W, [(906, 10), (906, 11), (906, 951)],
                                 extras=[("comm/exit.qtex", 50, 50, 0.5), ("comm/musicOn.qtex", 65, H - 50, 0.7), more0,
                                         ("gmore/dt/morexuexi.png", W - 70, H - 70), ("gmore/pr2.png", W, 30),
                                         ("gmore/agent0.png", W - 60, 100)])))
    shots.append(("theme", screen(out, "solarsystem/solarsystem_gamegk.json", W,
                                  [(906, 11), (906, 12), (906, 1005), (906, 1007), (906, 0), (906, 1)],
                                  extras=[back, more0])))
    shots.append(("levels", screen(out, "solarsystem/solarsystem_gk.json", W, extras=[back, more0])))
    g1 = Image.new("RGBA", (W, H), (0, 0, 0, 255))
    bg = _load(out, "picOrbs/game1_bg.qjpg")
    bgs = bg.resize((int(bg.width * (W / 960 + 0.03)), bg.height), Image.LANCZOS)
    _paste_clipped(g1, bgs, 0, H - bgs.height)
    orbs = read_frames(f"{out}/picOrbs/plist/plistorbs.plist", f"{out}/picOrbs/plist/plistorbs.qtex")
    x1 = orbs["x1.png"].resize((60, 60), Image.LANCZOS)
    for (x, y) in ((200, 300), (700, 150), (950, 380)):
        _paste_clipped(g1, x1, x, y)
    _paste_clipped(g1, orbs["stone1.png"], 420, 120)
    game1 = screen(out, "solarsystem/solarsystem_game1.json", W, [(1065,), (1068,), (1066,)], under=g1, extras=[back])
    shots.append(("astronaut game", game1))
    game2 = screen(out, "solarsystem/solarsystem_game2.json", W, [(1074,), (1075,), (1076,)], extras=[back])
    shots.append(("moon game (tip showing)", game2))
    shots.append(("result over the astronaut game", screen(out, "solarsystem/solarsystem_win.json", W, under=game1)))
    shots.append(("more games", screen(out, "gmore/dt1.json", W, under=shots[0][1], root_dx=(W - 960) * 0.5,
                                       hidden=[(10, 27), (10, 28)])))
    for n in (3, 6):
        name = f"solarsystemyx{n}"
        folder = f"{out}/picOrbs/ani/{name}"
        frames = export_frames(folder, name)
        s = W / 960
        pose = pose_picture(exports[name], frames, "go", 60, (int(W * 1.0), int(H * 1.0)), (W / s, H / s))
        for e in (("picOrbs/sjan0.qtex", 50, H / 2, 0.8), ("picOrbs/sjan0.qtex", W - 50, H / 2, 0.8, True), back):
            _extra(out, pose, *e)
        shots.append((f"level {n}", pose))
    return shots
