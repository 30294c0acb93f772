"""Supersampled drawing on Pillow images, and deterministic file output.

Coordinates are in design units, y down (Pillow's convention). A finished picture holds DENSITY
pixels a unit (1 for the 1x set, 2 for the 2x set: `set_density`); at density 1 a unit is a pixel.
Every shape is drawn at `ss` times the finished size and the finished picture is reduced with a
Lanczos filter, which gives smooth edges.
"""
import io
import math
import os

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

from . import picfile

FONT_DIRS = {
    "andika": "/usr/share/fonts/truetype/andika/Andika-Bold.ttf",
    "andika-regular": "/usr/share/fonts/truetype/andika/Andika-Regular.ttf",
    "quicksand": "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf",
    "comic": "/usr/share/fonts/opentype/comic-neue/ComicNeue-Bold.otf",
}

_font_cache = {}
_radial = None

# Pixels per design unit of the pictures being drawn, and the root the pictures of this density go
# to (the 1x set is the asset root itself, the 2x set its folder "2x/").
DENSITY = 1
OUT_ROOT = ""
# Size in units of every picture of the 1x set, by its path under the root: a picture of another
# set must be exactly DENSITY times as many pixels, or sprites would change size between sets.
UNIT_SIZES = {}
# Pictures whose drawing came out a pixel off at this density and were scaled to the exact size.
FITTED = []


def set_density(d, root):
    global DENSITY, OUT_ROOT
    DENSITY = int(d)
    OUT_ROOT = root


def fit_to_set(img, path):
    """`img` as it is stored at `path`: at density 1 its size is recorded; at higher densities it
    is made exactly DENSITY times the 1x size (a drawing trimmed at another scale can be a few pixels
    off): centred on a picture of that size, so it keeps its scale and its centre."""
    rel = os.path.relpath(path, OUT_ROOT)
    if DENSITY == 1:
        UNIT_SIZES[rel] = img.size
        return img
    base = UNIT_SIZES.get(rel)
    if base is None:
        return img
    want = (base[0] * DENSITY, base[1] * DENSITY)
    if img.size != want:
        FITTED.append((rel, img.size, want))
        img = centred(img, want)
    return img


def centred(img, size):
    """`img` centred on a transparent picture of `size` pixels (cut when larger)."""
    out = Image.new(img.mode, size, (0, 0, 0, 0) if img.mode == "RGBA" else (0, 0, 0))
    out.paste(img, ((size[0] - img.width) // 2, (size[1] - img.height) // 2))
    return out


def units(img):
    """(width, height) of a finished picture in design units."""
    return img.width / DENSITY, img.height / DENSITY


def composite(dst, src, x, y, rounded=False):
    """Composite finished picture `src` onto finished picture `dst`, top-left at (x, y) units."""
    if rounded:
        dst.alpha_composite(src, (int(round(x * DENSITY)), int(round(y * DENSITY))))
    else:
        dst.alpha_composite(src, (int(x * DENSITY), int(y * DENSITY)))


def blank(w, h):
    """An empty finished picture of w x h units."""
    return Image.new("RGBA", (int(w * DENSITY), int(h * DENSITY)), (0, 0, 0, 0))


def resized(img, w, h):
    """`img` scaled to w x h units (Lanczos)."""
    return img.resize((int(w * DENSITY), int(h * DENSITY)), Image.LANCZOS)


def radial_mask():
    """256 x 256 L picture: 0 at the centre rising to 255 at the inscribed circle and beyond."""
    global _radial
    if _radial is None:
        n = 256
        c = (n - 1) / 2
        data = []
        for y in range(n):
            dy = (y - c) ** 2
            for x in range(n):
                d = math.sqrt((x - c) ** 2 + dy) / (n / 2)
                data.append(min(255, int(d * 255)))
        _radial = Image.new("L", (n, n))
        _radial.putdata(data)
    return _radial


def solid(c):
    return c is not None and not isinstance(c, Image.Image) and rgba(c)[3] == 255


def font(name, size):
    key = (name, int(size))
    f = _font_cache.get(key)
    if f is None:
        f = ImageFont.truetype(FONT_DIRS[name], int(size))
        _font_cache[key] = f
    return f


def rgba(c, a=None):
    if len(c) == 3:
        c = (c[0], c[1], c[2], 255)
    if a is not None:
        c = (c[0], c[1], c[2], a)
    return tuple(int(v) for v in c)


def mix(c1, c2, t):
    c1, c2 = rgba(c1), rgba(c2)
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


def lighter(c, t=0.35):
    return mix(c, (255, 255, 255, rgba(c)[3]), t)


def darker(c, t=0.35):
    return mix(c, (0, 0, 0, rgba(c)[3]), t)


class Pic:
    """An RGBA picture of w x h units, drawn at `ss` times its finished size. `self.ss` is the
    drawing's pixels per unit (ss times the density)."""

    def __init__(self, w, h, ss=4, bg=(0, 0, 0, 0)):
        self.w, self.h, self.ss = int(w), int(h), ss * DENSITY
        self.im = Image.new("RGBA", (self.w * self.ss, self.h * self.ss), rgba(bg))
        self.draw = ImageDraw.Draw(self.im)

    def s(self, v):
        return v * self.ss

    def _box(self, box):
        x0, y0, x1, y1 = box
        return [x0 * self.ss, y0 * self.ss, x1 * self.ss, y1 * self.ss]

    def _pts(self, pts):
        return [(x * self.ss, y * self.ss) for x, y in pts]

    # ---- masks: shapes drawn into an L image, used for gradients and clipping ----
    def mask(self):
        return Image.new("L", self.im.size, 0)

    def shape_mask(self, kind, *args, **kw):
        m = self.mask()
        d = ImageDraw.Draw(m)
        if kind == "ellipse":
            d.ellipse(self._box(args[0]), fill=255)
        elif kind == "rrect":
            d.rounded_rectangle(self._box(args[0]), radius=args[1] * self.ss, fill=255)
        elif kind == "poly":
            d.polygon(self._pts(args[0]), fill=255)
        elif kind == "circle":
            cx, cy, r = args
            d.ellipse(self._box((cx - r, cy - r, cx + r, cy + r)), fill=255)
        return m

    def fill_mask(self, m, fill):
        """Fill through a mask with a colour or an RGBA image of the canvas size."""
        if isinstance(fill, Image.Image):
            layer = fill
        else:
            layer = Image.new("RGBA", self.im.size, rgba(fill))
        if layer.mode == "RGBA":
            a = ImageChops.multiply(layer.getchannel("A"), m)
            layer = layer.copy()
            layer.putalpha(a)
        else:
            layer = layer.convert("RGBA")
            layer.putalpha(m)
        self.im.alpha_composite(layer)

    def vgrad(self, box, c1, c2):
        """Canvas-size image holding a vertical gradient from c1 (top of box) to c2 (bottom)."""
        x0, y0, x1, y1 = self._box(box)
        hgt = max(1, int(y1 - y0))
        g = Image.linear_gradient("L").resize((1, hgt))
        a = Image.new("RGBA", (1, hgt), rgba(c1))
        b = Image.new("RGBA", (1, hgt), rgba(c2))
        strip = Image.composite(b, a, g)
        full = Image.new("RGBA", self.im.size, rgba(c1))
        bot = Image.new("RGBA", self.im.size, rgba(c2))
        full.paste(bot, (0, int(y1)))
        full.paste(strip.resize((self.im.size[0], hgt)), (0, int(y0)))
        return full

    def rgrad(self, cx, cy, r, c_in, c_out):
        """Canvas-size image holding a radial gradient (c_in at the centre, c_out from r on)."""
        size = max(2, int(2 * r * self.ss))
        g = radial_mask().resize((size, size), Image.BILINEAR)
        a = Image.new("RGBA", (size, size), rgba(c_in))
        b = Image.new("RGBA", (size, size), rgba(c_out))
        disc = Image.composite(b, a, g)
        full = Image.new("RGBA", self.im.size, rgba(c_out))
        full.paste(disc, (int((cx - r) * self.ss), int((cy - r) * self.ss)))
        return full

    # ---- shapes ----
    # Pillow's ImageDraw replaces RGBA pixels instead of blending, so translucent colours and
    # gradient images are drawn through a mask and composited.
    def _masked(self, paint, fill):
        m = self.mask()
        paint(ImageDraw.Draw(m), 255)
        self.fill_mask(m, fill)

    def _paint(self, paint, fill):
        if fill is None:
            return
        if solid(fill):
            paint(self.draw, rgba(fill))
        else:
            self._masked(paint, fill)

    def ellipse(self, box, fill=None, outline=None, width=0):
        b = self._box(box)
        self._paint(lambda d, c: d.ellipse(b, fill=c), fill)
        if outline is not None and width > 0:
            w = int(width * self.ss)
            self._paint(lambda d, c: d.ellipse(b, outline=c, width=w), outline)

    def circle(self, cx, cy, r, fill=None, outline=None, width=0):
        self.ellipse((cx - r, cy - r, cx + r, cy + r), fill, outline, width)

    def ring(self, cx, cy, r, color, width):
        """Outline centred on the circle of radius r."""
        rr = r + width / 2
        b = self._box((cx - rr, cy - rr, cx + rr, cy + rr))
        w = int(width * self.ss)
        self._paint(lambda d, c: d.ellipse(b, outline=c, width=w), color)

    def rrect(self, box, r, fill=None, outline=None, width=0):
        b = self._box(box)
        rad = r * self.ss
        self._paint(lambda d, c: d.rounded_rectangle(b, radius=rad, fill=c), fill)
        if outline is not None and width > 0:
            w = int(width * self.ss)
            self._paint(lambda d, c: d.rounded_rectangle(b, radius=rad, outline=c, width=w), outline)

    def poly(self, pts, fill=None, outline=None, width=0):
        p = self._pts(pts)
        self._paint(lambda d, c: d.polygon(p, fill=c), fill)
        if outline is not None and width > 0:
            self.line(list(pts) + [pts[0]], outline, width)

    def line(self, pts, color, width, caps=True):
        p = self._pts(pts)
        w = int(width * self.ss)

        def paint(d, c):
            d.line(p, fill=c, width=w, joint="curve")
            if caps:
                r = w / 2
                for x, y in (p[0], p[-1]):
                    d.ellipse([x - r, y - r, x + r, y + r], fill=c)
        self._paint(paint, color)

    def arc(self, cx, cy, r, a0, a1, color, width, caps=True, steps=48):
        pts = [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
                cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]
        self.line(pts, color, width, caps)

    def star(self, cx, cy, r_out, r_in=None, points=5, rot=-90, fill=None, outline=None, width=0,
             round_=0.0):
        self.poly(star_points(cx, cy, r_out, r_in, points, rot), fill, outline, width)

    def text(self, xy, s, fname, size, fill, stroke=0, stroke_fill=None, anchor="mm", shadow=None):
        f = font(fname, size * self.ss)
        x, y = xy[0] * self.ss, xy[1] * self.ss
        sw = int(stroke * self.ss)
        if shadow is not None:
            dx, dy, col = shadow
            self._paint(lambda d, c: d.text((x + dx * self.ss, y + dy * self.ss), s, font=f, fill=c, anchor=anchor,
                                            stroke_width=sw, stroke_fill=c), col)
        if stroke_fill is not None and sw > 0:
            self._paint(lambda d, c: d.text((x, y), s, font=f, fill=c, anchor=anchor, stroke_width=sw,
                                            stroke_fill=c), stroke_fill)
        self._paint(lambda d, c: d.text((x, y), s, font=f, fill=c, anchor=anchor), fill)

    def paste(self, img, x, y):
        """Composite a finished picture with its top-left at (x, y) units."""
        if isinstance(img, Pic):
            img = img.done()
        k = self.ss // DENSITY
        big = img.resize((img.width * k, img.height * k), Image.LANCZOS)
        self.im.alpha_composite(big, (int(round(x * self.ss)), int(round(y * self.ss))))

    def paste_centered(self, img, cx, cy):
        if isinstance(img, Pic):
            img = img.done()
        uw, uh = units(img)
        self.paste(img, cx - uw / 2, cy - uh / 2)

    def glow(self, cx, cy, r, color, strength=1.0):
        # The radial gradient of rgrad, composited over its own square only: outside it the layer
        # is fully transparent, which alpha compositing leaves as it is (the same bytes, and far
        # less work on a large sky).
        c = rgba(color)
        size = max(2, int(2 * r * self.ss))
        g = radial_mask().resize((size, size), Image.BILINEAR)
        a = Image.new("RGBA", (size, size), (c[0], c[1], c[2], int(c[3] * strength)))
        b = Image.new("RGBA", (size, size), (c[0], c[1], c[2], 0))
        disc = Image.composite(b, a, g)
        x0, y0 = int((cx - r) * self.ss), int((cy - r) * self.ss)
        box = (max(0, x0), max(0, y0), min(self.im.width, x0 + size), min(self.im.height, y0 + size))
        if box[0] >= box[2] or box[1] >= box[3]:
            return
        part = disc.crop((box[0] - x0, box[1] - y0, box[2] - x0, box[3] - y0))
        self.im.alpha_composite(part, dest=(box[0], box[1]))

    def blur_layer(self, radius):
        self.im = self.im.filter(ImageFilter.GaussianBlur(radius * self.ss))
        self.draw = ImageDraw.Draw(self.im)

    def done(self):
        if self.ss == DENSITY:
            return self.im.copy()
        return self.im.resize((self.w * DENSITY, self.h * DENSITY), Image.LANCZOS)


def star_points(cx, cy, r_out, r_in=None, points=5, rot=-90):
    if r_in is None:
        r_in = r_out * 0.48
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(rot + i * 180.0 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def drop_shadow(img, dx=0, dy=6, blur=6, alpha=110):
    """Return a larger picture with a soft shadow under `img` (keeps img's centre); pixels."""
    pad = blur * 2 + max(abs(dx), abs(dy))
    out = Image.new("RGBA", (img.width + 2 * pad, img.height + 2 * pad), (0, 0, 0, 0))
    sh = Image.new("RGBA", img.size, (0, 0, 0, 0))
    a = img.getchannel("A").point(lambda v: v * alpha // 255)
    sh.putalpha(a)
    out.alpha_composite(sh, (pad + dx, pad + dy))
    out = out.filter(ImageFilter.GaussianBlur(blur))
    out.alpha_composite(img, (pad, pad))
    return out


def trim(img, pad=2):
    """Crop transparent borders, keeping `pad` units; the crop keeps to whole units."""
    bb = img.getchannel("A").getbbox()
    if bb is None:
        return img
    d = DENSITY
    x0, y0, x1, y1 = bb[0] // d, bb[1] // d, -(-bb[2] // d), -(-bb[3] // d)
    w, h = img.width // d, img.height // d
    return img.crop((max(0, x0 - pad) * d, max(0, y0 - pad) * d, min(w, x1 + pad) * d, min(h, y1 + pad) * d))


# ---- output ----

def ensure_dir(path):
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)


def write_bytes(path, data):
    """Write only when the bytes differ, so unchanged files keep their times."""
    ensure_dir(path)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


# The game reads no picture larger than this a side (TextureCache::kMaxPictureSide).
MAX_SIDE = 4096


def _fits(img):
    if max(img.size) > MAX_SIDE:
        raise ValueError(f"a {img.width}x{img.height} picture at {DENSITY}x passes {MAX_SIDE} pixels a side")
    return img


def png_bytes(img):
    _fits(img)
    b = io.BytesIO()
    img.save(b, format="PNG", compress_level=6)
    return b.getvalue()


def jpg_bytes(img, quality=90):
    _fits(img)
    if img.mode != "RGB":
        bg = Image.new("RGB", img.size, (0, 0, 0))
        if img.mode == "RGBA":
            bg.paste(img, mask=img.getchannel("A"))
        else:
            bg.paste(img.convert("RGB"))
        img = bg
    b = io.BytesIO()
    img.save(b, format="JPEG", quality=quality, optimize=False, progressive=False, subsampling=0)
    return b.getvalue()


def picture_bytes(img, path):
    """The bytes of a picture file at `path`: the game's own format for ".qtex" (picfile.py: the
    cheapest to decode), PNG for any other name."""
    return picfile.encode(img) if path.endswith(".qtex") else png_bytes(img)


def save_png(img, path):
    write_bytes(path, picture_bytes(fit_to_set(img, path), path))


def save_jpg(img, path, quality=90):
    write_bytes(path, jpg_bytes(fit_to_set(img, path), quality))
