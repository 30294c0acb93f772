#!/usr/bin/python3
"""Makes the deployable site of the web build: the served files alone, in one folder.

    site.py BUILD_DIR WEB_DIR OUT_DIR SETTINGS_JSON

BUILD_DIR holds the link's outputs (solarsystem.js, solarsystem.wasm, solarsystem.data and the
picture packages beside them, solarsystem-<density>.data with their loaders solarsystem-<density>.js)
and the generated assets; WEB_DIR is web/ of the sources (the page, the
service worker, the text pages). OUT_DIR is replaced whole by:

- index.html, sw.js, manifest.webmanifest, favicon.ico, privacy.html: fixed names (the addresses
  a browser, an installed app or a settings value keep);
- every other file under a content-hashed name (name.<hash>.ext): the game's script, code and
  packages, the loading screen's title picture, the app icons. A new build changes only the names
  of what changed, so an update never mixes old and new files;
- beside each file worth compressing, its .br (Debian's brotli) and .gz (gzip -9) for a server that
  serves precompressed files.

SETTINGS_JSON is the page's settings (addresses, the parental gate, the download stall timeout);
they are written into the page.
"""
import concurrent.futures
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from assetgen.picfile import open_picture  # noqa: E402

# The picture packages of each density and their loaders (docs/picture-sets.md).
PICTURES = re.compile(r"^solarsystem-\d+x\.(data|js)$")
PICTURE_LOADER = re.compile(r"^solarsystem-\d+x\.js$")

# Types worth compressing, and the size below which a file is served as it is.
COMPRESSIBLE = (".js", ".wasm", ".data", ".html", ".webmanifest", ".ico", ".json")
MIN_COMPRESS = 1024


def digest(data):
    return hashlib.sha256(data).hexdigest()[:12]


def hashed_name(name, data):
    stem, ext = os.path.splitext(name)
    return "%s.%s%s" % (stem, digest(data), ext)


def icon(hero, size):
    """The astronaut on a rounded night-blue square with a few stars."""
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = size // 5
    d.rounded_rectangle((0, 0, size - 1, size - 1), radius=r, fill=(11, 16, 48, 255))
    for (x, y, s) in ((0.18, 0.2, 0.025), (0.82, 0.16, 0.018), (0.86, 0.78, 0.022), (0.14, 0.8, 0.015)):
        c = (int(x * size), int(y * size))
        w = max(1, int(s * size))
        d.ellipse((c[0] - w, c[1] - w, c[0] + w, c[1] + w), fill=(255, 211, 77, 255))
    h = int(size * 0.78)
    w = int(hero.width * h / hero.height)
    a = hero.resize((w, h), Image.LANCZOS)
    img.alpha_composite(a, ((size - w) // 2, (size - h) // 2))
    return img


def png_bytes(img):
    out = io.BytesIO()
    img.save(out, "PNG", optimize=True)
    return out.getvalue()


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    build, web, out, settings_json = argv[1:]
    settings = json.loads(settings_json)
    tmp = out + ".new"
    shutil.rmtree(tmp, ignore_errors=True)
    os.makedirs(tmp)

    files = {}  # build name -> {"url", "size"}

    def put_hashed(name, data):
        url = hashed_name(name, data)
        with open(os.path.join(tmp, url), "wb") as f:
            f.write(data)
        files[name] = {"url": url, "size": len(data)}

    served = ["solarsystem.js", "solarsystem.wasm"] + sorted(
        n for n in os.listdir(build) if os.path.isfile(os.path.join(build, n)) and
        (n.endswith(".data") or PICTURE_LOADER.match(n)))
    for name in served:
        with open(os.path.join(build, name), "rb") as f:
            put_hashed(name, f.read())

    assets = os.path.join(build, "assets")
    # The asset root's pictures are in the game's own format; the page takes PNG.
    put_hashed("title.png", png_bytes(open_picture(os.path.join(assets, "solarsystem", "title.qtex"))))
    hero = open_picture(os.path.join(assets, "picOrbs", "hero.qtex")).convert("RGBA")
    for size in (192, 512):
        put_hashed("icon-%d.png" % size, png_bytes(icon(hero, size)))
    ico = io.BytesIO()
    icon(hero, 48).save(ico, "ICO", sizes=[(16, 16), (32, 32), (48, 48)])
    with open(os.path.join(tmp, "favicon.ico"), "wb") as f:
        f.write(ico.getvalue())

    fixed = ["favicon.ico", "privacy.html"]
    shutil.copyfile(os.path.join(web, "privacy.html"), os.path.join(tmp, "privacy.html"))

    manifest = {
        "name": "Solar System",
        "short_name": "Solar System",
        "description": "A solar-system game for young children.",
        "start_url": ".",
        "scope": ".",
        "display": "fullscreen",
        "orientation": "landscape",
        "background_color": "#0b1030",
        "theme_color": "#0b1030",
        "icons": [{"src": files["icon-%d.png" % s]["url"], "sizes": "%dx%d" % (s, s), "type": "image/png",
                   "purpose": "any"} for s in (192, 512)],
    }
    with open(os.path.join(tmp, "manifest.webmanifest"), "w") as f:
        json.dump(manifest, f, indent=1)
    fixed.append("manifest.webmanifest")

    # The version names the whole set: every file's content, the settings and the page.
    with open(os.path.join(web, "index.html")) as f:
        page = f.read()
    with open(os.path.join(web, "sw.js")) as f:
        worker = f.read()
    fingerprint = json.dumps([sorted((k, v["url"]) for k, v in files.items()), settings, page, worker,
                              manifest], sort_keys=True)
    version = digest(fingerprint.encode())

    # A "</" inside the JSON would end its script element.
    def embed(value):
        return json.dumps(value, sort_keys=True).replace("</", "<\\/")

    page = (page.replace("@SETTINGS@", embed(settings))
                .replace("@FILES@", embed({"version": version, "files": files}))
                .replace("@TITLE@", files["title.png"]["url"])
                .replace("@ICON_192@", files["icon-192.png"]["url"]))
    with open(os.path.join(tmp, "index.html"), "w") as f:
        f.write(page)
    fixed.append("index.html")

    # A device keeps the pictures of its own density only: the page puts the package it fetched in
    # the cache itself; the worker does not fetch the other.
    precache = ["./"] + sorted(fixed) + sorted(v["url"] for k, v in files.items() if not PICTURES.match(k))
    worker = worker.replace("@VERSION@", version).replace("@PRECACHE@", json.dumps(precache))
    with open(os.path.join(tmp, "sw.js"), "w") as f:
        f.write(worker)

    def compress(path, ext, cmd):
        size = os.path.getsize(path)
        subprocess.run(cmd, check=True)
        # Kept only where it saves something worth a second file: 5 %, or 64 KiB of a large
        # package (the 1x pictures, PNG and JPEG already, shrink by 3 % or so).
        saved = size - os.path.getsize(path + ext)
        if saved < 0.05 * size and saved < 64 * 1024:
            os.remove(path + ext)

    jobs = []
    for name in sorted(os.listdir(tmp)):
        path = os.path.join(tmp, name)
        if not name.endswith(COMPRESSIBLE) or os.path.getsize(path) < MIN_COMPRESS:
            continue
        for ext, cmd in ((".br", ["brotli", "-q", "11", "-f", "-o", path + ".br", path]),
                         (".gz", ["gzip", "-9", "-n", "-k", "-f", path])):
            jobs.append((path, ext, cmd))
    # Each copy is made by a process of its own, one per core at once (the same bytes as one at a
    # time); the largest first, so that the last to finish is a small one.
    jobs.sort(key=lambda j: -os.path.getsize(j[0]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for f in [pool.submit(compress, *j) for j in jobs]:
            f.result()

    shutil.rmtree(out, ignore_errors=True)
    os.rename(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
