"""The score font "fonts/FZHuPo-M04S.fnt": white glyphs with a dark outline (BMFont text format).

White bodies take the label's tint (green for a gain, red for a loss); the outline stays dark.
"""
from PIL import Image

from .canvas import Pic, font, png_bytes, write_bytes
from .sheets import pack

CHARS = "0123456789+- "
SIZE = 48
STROKE = 4
INK = (40, 25, 70)


def make(out):
    f = font("andika", SIZE)
    ascent, descent = f.getmetrics()
    line_height = ascent + descent + 2 * STROKE
    base = ascent + STROKE
    glyphs = []
    metrics = {}
    for ch in CHARS:
        adv = int(round(f.getlength(ch))) + STROKE
        if ch == " ":
            metrics[ch] = (0, 0, 0, 0, adv)
            continue
        cw, chh = SIZE * 2, line_height + 8
        p = Pic(cw, chh)
        pad = 8
        p.text((pad + STROKE, STROKE), ch, "andika", SIZE, (255, 255, 255), stroke=STROKE, stroke_fill=INK,
               anchor="la")
        img = p.done()
        bb = img.getchannel("A").getbbox()
        x0, y0, x1, y1 = bb
        crop = img.crop(bb)
        glyphs.append((f"g{ord(ch)}", crop))
        metrics[ch] = (x0 - pad, y0, crop.width, crop.height, adv)
    sheet, rects = pack(glyphs)
    page = "FZHuPo-M04S.png"
    lines = [f'info face="FZHuPo-M04S" size={SIZE} bold=1 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 '
             f'padding=0,0,0,0 spacing=2,2 outline={STROKE}',
             f'common lineHeight={line_height} base={base} scaleW={sheet.width} scaleH={sheet.height} pages=1 packed=0',
             f'page id=0 file="{page}"',
             f'chars count={len(CHARS)}']
    for ch in CHARS:
        xo, yo, w, h, adv = metrics[ch]
        if ch == " ":
            x = y = 0
        else:
            x, y, _, _ = rects[f"g{ord(ch)}"]
        lines.append(f"char id={ord(ch)} x={x} y={y} width={w} height={h} xoffset={xo} yoffset={yo} "
                     f"xadvance={adv} page=0 chnl=15")
    lines.append("")
    write_bytes(f"{out}/fonts/FZHuPo-M04S.fnt", "\n".join(lines).encode())
    write_bytes(f"{out}/fonts/{page}", png_bytes(sheet))
    return sheet
