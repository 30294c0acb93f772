"""Sprite sheets: shelf packing of named pictures into one picture plus an XML plist (format 2)."""
import os

from PIL import Image

from .canvas import png_bytes, write_bytes

PAD = 2


def pack(frames):
    """frames: list of (name, image). Returns (sheet image, {name: (x, y, w, h)})."""
    items = sorted(frames, key=lambda f: (-f[1].height, f[0]))
    area = sum((im.width + PAD) * (im.height + PAD) for _, im in items)
    widest = max(im.width for _, im in items) + 2 * PAD
    width = 64
    while width < widest or width * width < area * 1.15:
        width *= 2
    rects = {}
    x = y = PAD
    shelf = 0
    for name, im in items:
        if x + im.width + PAD > width:
            x = PAD
            y += shelf + PAD
            shelf = 0
        rects[name] = (x, y, im.width, im.height)
        x += im.width + PAD
        shelf = max(shelf, im.height)
    height = y + shelf + PAD
    height = (height + 3) // 4 * 4
    sheet = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    by_name = dict(frames)
    for name, (fx, fy, fw, fh) in rects.items():
        sheet.paste(by_name[name], (fx, fy))
    return sheet, rects


def plist_text(rects, texture_name, size):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
             '<plist version="1.0">', '<dict>', '    <key>frames</key>', '    <dict>']
    for name in sorted(rects):
        x, y, w, h = rects[name]
        lines += [f'        <key>{name}</key>', '        <dict>',
                  '            <key>frame</key>', f'            <string>{{{{{x},{y}}},{{{w},{h}}}}}</string>',
                  '            <key>offset</key>', '            <string>{0,0}</string>',
                  '            <key>rotated</key>', '            <false/>',
                  '            <key>sourceColorRect</key>', f'            <string>{{{{0,0}},{{{w},{h}}}}}</string>',
                  '            <key>sourceSize</key>', f'            <string>{{{w},{h}}}</string>',
                  '        </dict>']
    lines += ['    </dict>', '    <key>metadata</key>', '    <dict>',
              '        <key>format</key>', '        <integer>2</integer>',
              '        <key>realTextureFileName</key>', f'        <string>{texture_name}</string>',
              '        <key>size</key>', f'        <string>{{{size[0]},{size[1]}}}</string>',
              '        <key>textureFileName</key>', f'        <string>{texture_name}</string>',
              '    </dict>', '</dict>', '</plist>', '']
    return "\n".join(lines)


def write_sheet(frames, picture_path, plist_path):
    sheet, rects = pack(frames)
    write_bytes(picture_path, png_bytes(sheet))
    write_bytes(plist_path, plist_text(rects, os.path.basename(picture_path), sheet.size).encode())
    return sheet, rects
