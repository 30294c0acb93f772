"""Sprite sheets: tight packing of named pictures into one picture plus an XML plist (format 2).

Packing: skyline bottom-left, tallest first, tried over every sheet width from the widest frame up
and kept at the smallest area, so a sheet is about as large as its frames and no power of two.

Every density draws the same sheet: the 1x packing is kept (LAYOUTS) and a sheet of density D puts
each frame, D times as large, at D times its 1x place, so frame rectangles in 1x pixels (the plist,
written once) are the same design units in every set.

A frame may be stored smaller than it is shown (a picture the game only ever draws scaled down):
give it as (name, image, design_size); the sheet holds `image` as it is and the plist says how many
design units one of its pixels covers ("unitsPerPixel"), so sprites keep their size on screen.
"""
import math
import os

from PIL import Image

from . import canvas
from .canvas import picture_bytes, write_bytes

PAD = 2
ALIGN = 4

# The 1x packing of each sheet by its key: (sheet size, {name: (x, y, w, h)}).
LAYOUTS = {}


def _frames(frames):
    """[(name, image, (design w, design h))] from (name, image[, design_size]) entries."""
    out = []
    for f in frames:
        if len(f) == 2:
            out.append((f[0], f[1], (f[1].width, f[1].height)))
        else:
            out.append((f[0], f[1], tuple(f[2])))
    return out


def shrunk(img, k):
    """`img` scaled by k (< 1) with alpha handled premultiplied, so edges keep no dark fringe."""
    w, h = max(1, math.ceil(img.width * k)), max(1, math.ceil(img.height * k))
    return img.convert("RGBa").resize((w, h), Image.LANCZOS).convert("RGBA")


def _skyline(sizes, width):
    """Places (w, h) boxes (already padded) tallest first; returns ({index: (x, y)}, height)."""
    sky = [(0, width, 0)]  # segments (x, w, y)
    placed = {}
    order = sorted(range(len(sizes)), key=lambda i: (-sizes[i][1], -sizes[i][0], i))
    for i in order:
        w, h = sizes[i]
        best = None
        for s in range(len(sky)):
            x = sky[s][0]
            if x + w > width:
                break
            # the box rests on the highest segment it spans
            y, j = 0, s
            while j < len(sky) and sky[j][0] < x + w:
                y = max(y, sky[j][2])
                j += 1
            if best is None or (y + h, x) < (best[1] + h, best[0]):
                best = (x, y)
        if best is None:
            return None, None
        x, y = best
        placed[i] = (x, y)
        # raise the skyline under the box
        new, top = [], y + h
        for sx, sw, sy in sky:
            a, b = sx, sx + sw
            if b <= x or a >= x + w:
                new.append((sx, sw, sy))
                continue
            if a < x:
                new.append((a, x - a, sy))
            if b > x + w:
                new.append((x + w, b - (x + w), sy))
        new.append((x, w, top))
        new.sort()
        merged = []
        for seg in new:
            if merged and merged[-1][2] == seg[2] and merged[-1][0] + merged[-1][1] == seg[0]:
                merged[-1] = (merged[-1][0], merged[-1][1] + seg[1], seg[2])
            else:
                merged.append(seg)
        sky = merged
    return placed, max(y + sizes[i][1] for i, (_, y) in placed.items())


def pack(frames, layout=None):
    """frames: list of (name, image[, design_size]). Returns (sheet image, {name: (x, y, w, h)}),
    rectangles in 1x pixels. Above density 1 the sheet packed under the name `layout` at 1x gives
    the places."""
    d = canvas.DENSITY
    if d != 1 and layout in LAYOUTS:
        (w1, h1), rects = LAYOUTS[layout]
        sheet = Image.new("RGBA", (w1 * d, h1 * d), (0, 0, 0, 0))
        for f in frames:
            name, im = f[0], f[1]
            x, y, w, h = rects[name]
            if im.size != (w * d, h * d):
                canvas.FITTED.append((f"{layout}:{name}", im.size, (w * d, h * d)))
                # A frame stored scaled down is scaled to its exact size; a trimmed one, whose
                # border came out a little tighter at this density, is centred in it.
                im = im.resize((w * d, h * d), Image.LANCZOS) if len(f) == 3 else canvas.centred(im, (w * d, h * d))
            sheet.paste(im, (x * d, y * d))
        return sheet, rects
    items = _frames(frames)
    sizes = [(im.width + PAD, im.height + PAD) for _, im, _ in items]
    widest = max(w for w, _ in sizes) + PAD
    total = sum(w for w, _ in sizes) + PAD
    best = None
    width = (widest + ALIGN - 1) // ALIGN * ALIGN
    while width <= max(total, widest) + ALIGN and width <= 4096:
        placed, height = _skyline(sizes, width - PAD)
        if placed is not None:
            height = (height + PAD + PAD + ALIGN - 1) // ALIGN * ALIGN
            key = (width * height, abs(width - height))
            if best is None or key < best[0]:
                best = (key, width, height, placed)
        width += ALIGN
    _, width, height, placed = best
    sheet = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    rects = {}
    for i, (name, im, _) in enumerate(items):
        x, y = placed[i][0] + PAD, placed[i][1] + PAD
        rects[name] = (x, y, im.width, im.height)
        sheet.paste(im, (x, y))
    if layout is not None:
        LAYOUTS[layout] = ((width, height), rects)
    return sheet, rects


def plist_text(rects, texture_name, size, design=None):
    design = design or {}
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
             '<plist version="1.0">', '<dict>', '    <key>frames</key>', '    <dict>']
    for name in sorted(rects):
        x, y, w, h = rects[name]
        dw, dh = design.get(name, (w, h))
        lines += [f'        <key>{name}</key>', '        <dict>',
                  '            <key>frame</key>', f'            <string>{{{{{x},{y}}},{{{w},{h}}}}}</string>',
                  '            <key>offset</key>', '            <string>{0,0}</string>',
                  '            <key>rotated</key>', '            <false/>',
                  '            <key>sourceColorRect</key>', f'            <string>{{{{0,0}},{{{w},{h}}}}}</string>',
                  '            <key>sourceSize</key>', f'            <string>{{{dw},{dh}}}</string>']
        if (dw, dh) != (w, h):
            lines += ['            <key>unitsPerPixel</key>', f'            <real>{dw / w:.6f}</real>']
        lines += ['        </dict>']
    lines += ['    </dict>', '    <key>metadata</key>', '    <dict>',
              '        <key>format</key>', '        <integer>2</integer>',
              '        <key>realTextureFileName</key>', f'        <string>{texture_name}</string>',
              '        <key>size</key>', f'        <string>{{{size[0]},{size[1]}}}</string>',
              '        <key>textureFileName</key>', f'        <string>{texture_name}</string>',
              '    </dict>', '</dict>', '</plist>', '']
    return "\n".join(lines)


def write_sheet(frames, picture_path, plist_path):
    sheet, rects = pack(frames, os.path.relpath(picture_path, canvas.OUT_ROOT))
    write_bytes(picture_path, picture_bytes(sheet, picture_path))
    if canvas.DENSITY == 1:  # the frame list, in 1x pixels, serves every density
        design = {name: size for name, _, size in _frames(frames)}
        write_bytes(plist_path, plist_text(rects, os.path.basename(picture_path), sheet.size, design).encode())
    return sheet, rects
