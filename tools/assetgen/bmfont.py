"""The score font "fonts/FZHuPo-M04S.fnt": white glyphs with a dark outline (BMFont text format).

White bodies take the label's tint (green for a gain, red for a loss); the outline stays dark.
"""

from . import canvas
from .canvas import Pic, font, png_bytes, write_bytes
from .sheets import pack

# The 1x crop box of each glyph: a denser page crops the same box, DENSITY times larger.
_BOXES = {}

CHARS = "0123456789+- "
SIZE = 56
STROKE = 4
INK = (40, 25, 70)


def make(out):
    f = font("andika", SIZE)
    ascent, _ = f.getmetrics()
    baseline = STROKE + ascent  # in the render cell, from its top
    crops, metrics = {}, {}
    pad = 8
    for ch in CHARS:
        adv = int(round(f.getlength(ch))) + 2 * STROKE - 2
        if ch == " ":
            metrics[ch] = (0, 0, 0, 0, adv)
            continue
        p = Pic(SIZE * 2, baseline + SIZE)
        p.text((pad + STROKE, STROKE), ch, "andika", SIZE, (255, 255, 255), stroke=STROKE, stroke_fill=INK,
               anchor="la")
        img = p.done()
        d = canvas.DENSITY
        if d == 1 or ch not in _BOXES:
            bb = img.getchannel("A").getbbox()
            _BOXES[ch] = bb
        else:
            bb = _BOXES[ch]
        crops[ch] = img.crop(tuple(v * d for v in bb))
        metrics[ch] = (bb[0] - pad, bb[1], bb[2] - bb[0], bb[3] - bb[1], adv)
    # the line box is the glyphs' own extent (digits and signs), not the font's tall ascent
    top = min(m[1] for ch, m in metrics.items() if ch != " ")
    bottom = max(m[1] + m[3] for ch, m in metrics.items() if ch != " ")
    line_height = bottom - top + 2
    base = baseline - top
    sheet, rects = pack([(f"g{ord(ch)}", im) for ch, im in crops.items()], "fonts/FZHuPo-M04S.png")
    page = "FZHuPo-M04S.png"
    lines = [f'info face="FZHuPo-M04S" size={SIZE} bold=1 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 '
             f'padding=0,0,0,0 spacing=2,2 outline={STROKE}',
             f'common lineHeight={line_height} base={base} scaleW={sheet.width} scaleH={sheet.height} pages=1 packed=0',
             f'page id=0 file="{page}"',
             f'chars count={len(CHARS)}']
    for ch in CHARS:
        xo, yo, w, h, adv = metrics[ch]
        x = y = 0
        if ch != " ":
            x, y, _, _ = rects[f"g{ord(ch)}"]
            yo -= top
        lines.append(f"char id={ord(ch)} x={x} y={y} width={w} height={h} xoffset={xo} yoffset={yo} "
                     f"xadvance={adv} page=0 chnl=15")
    lines.append("")
    if canvas.DENSITY == 1:  # glyph places in 1x pixels: the one font file serves every density
        write_bytes(f"{out}/fonts/FZHuPo-M04S.fnt", "\n".join(lines).encode())
    write_bytes(f"{out}/fonts/{page}", png_bytes(sheet))
    return sheet
