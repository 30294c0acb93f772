"""The game's own picture file (".qtex"): pixels that the engine unpacks in one cheap pass.

PNG and JPEG cost the engine some 100 instructions a pixel to decode (inflating, undoing the
filters, converting to the renderer's pixel order); this file costs a few: an LZ4 block, whose
decoding is mostly copying, of the picture's rows in RGBA order, each row stored as its
difference from the row above (byte by byte, modulo 256), so flat and vertically smooth areas are
runs of zeros. The engine undoes the difference while it puts each pixel in the renderer's order.

Layout (all numbers little-endian):
  bytes 0-3    "QPIC"
  byte 4       version, 1
  byte 5       row filter: 0 none, 1 the difference from the row above
  bytes 6-7    0
  bytes 8-11   width in pixels
  bytes 12-15  height in pixels
  bytes 16-    one LZ4 block (no frame, no size prefix) of width * height * 4 bytes: RGBA, straight
               (not premultiplied) alpha, rows top first, filtered as byte 5 says

The same picture always gives the same bytes (LZ4's high-compression mode at a fixed level).
"""
import lz4.block
from PIL import Image, ImageChops

MAGIC = b"QPIC"
VERSION = 1
FILTER_NONE = 0
FILTER_UP = 1
HEADER = 16
LEVEL = 9  # LZ4 HC level: 12 is 3 % smaller and five times as slow to write


def encode(img):
    """The file's bytes for a Pillow image (any mode; stored as RGBA)."""
    img = img if img.mode == "RGBA" else img.convert("RGBA")
    w, h = img.size
    above = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    if h > 1:
        above.paste(img.crop((0, 0, w, h - 1)), (0, 1))
    rows = ImageChops.subtract_modulo(img, above).tobytes()
    head = MAGIC + bytes((VERSION, FILTER_UP, 0, 0)) + w.to_bytes(4, "little") + h.to_bytes(4, "little")
    return head + lz4.block.compress(rows, mode="high_compression", compression=LEVEL, store_size=False)


def is_picfile(data):
    return data[:4] == MAGIC


def decode(data):
    """A Pillow RGBA image from the file's bytes (ValueError when they are not a valid file)."""
    if len(data) < HEADER or not is_picfile(data) or data[4] != VERSION or data[5] not in (0, 1):
        raise ValueError("not a version 1 QPIC picture")
    w, h = int.from_bytes(data[8:12], "little"), int.from_bytes(data[12:16], "little")
    if w < 1 or h < 1 or w > 4096 or h > 4096:
        raise ValueError("picture size %dx%d outside 1..4096" % (w, h))
    rows = lz4.block.decompress(data[HEADER:], uncompressed_size=w * h * 4)
    if len(rows) != w * h * 4:
        raise ValueError("pixel data of the wrong length")
    img = Image.frombytes("RGBA", (w, h), rows)
    if data[5] == FILTER_UP:
        for y in range(1, h):
            row = ImageChops.add_modulo(img.crop((0, y, w, y + 1)), img.crop((0, y - 1, w, y)))
            img.paste(row, (0, y))
    return img


def open_picture(path):
    """Any picture file of the asset root (this format, PNG or JPEG) as a Pillow image."""
    with open(path, "rb") as f:
        data = f.read()
    if is_picfile(data):
        return decode(data)
    img = Image.open(path)
    img.load()
    return img
