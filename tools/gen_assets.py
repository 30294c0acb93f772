#!/usr/bin/python3
"""Generates the game's whole asset root from source: pictures, sprite sheets, layouts, the
score font, skeletal exports and sounds. Same inputs, same bytes: no clock, fixed seeds.

Every picture is drawn twice from the same source: the 1x set (one pixel a design unit) at the
root, the 2x set (two pixels a unit, the same paths) under "2x/"; the pictures the game draws
enlarged a third time, at three pixels a unit, under "3x/" (docs/picture-sets.md). Frame lists,
fonts, layouts and exports are in design units and exist once, in the root.

Usage: gen_assets.py --out <build>/assets [--contact-sheet <file.png>] [--no-sounds]
Run it with Debian's /usr/bin/python3 (it has Pillow).
"""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetgen import armatures, bmfont, canvas, contact, dense, icons, layouts, pictures, sheets, sounds  # noqa: E402
from assetgen.sheets import write_sheet  # noqa: E402


def orbs_sheet(out, register):
    # The star icons are 200 units but fly at scale 0.3: on the largest view (two pixels a unit)
    # they never show more than 120 pixels, so that is what the sheet holds.
    frames = [("x1.png", icons.star_icon(120), (200, 200)),
              ("x2.png", icons.star_icon(120, sparkle=True), (200, 200))]
    for i in range(3):
        frames.append((f"stone{i}.png", icons.stone((72, 86, 80)[i], i)))
    for k in range(1, 5):
        frames.append((f"stonebreak{k}.png", icons.stone(90, 0, cracks=k)))
    sheet, _ = write_sheet(frames, f"{out}/picOrbs/plist/plistorbs.qtex", f"{out}/picOrbs/plist/plistorbs.plist")
    register("picOrbs/plist/plistorbs.qtex", sheet)
    return frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--contact-sheet")
    ap.add_argument("--no-sounds", action="store_true")
    ap.add_argument("--densities", default="1,2,3", help="picture sets to draw: 1, 2 (whole), 3 (partial); 1 is always drawn")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    t0 = time.monotonic()

    sound_pool = None
    if not args.no_sounds:
        # sounds render in worker processes while the pictures are drawn here
        from concurrent.futures import ProcessPoolExecutor
        import tempfile
        tmp = tempfile.mkdtemp(prefix="solar-snd-")
        sound_pool = ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 2))
        sound_futs = [sound_pool.submit(sounds._job, rel, out, tmp) for rel in sounds.all_paths()]

    registered = []

    def register(rel, img):
        registered.append((rel, img))

    canvas.set_density(1, out)
    pictures.make_all(out, register)
    orbs = orbs_sheet(out, register)
    bm = bmfont.make(out)
    register("fonts/FZHuPo-M04S.png", bm)
    layouts.make_all(out)
    exports = armatures.make_all(out)

    # The denser sets: the same drawings, the same packing, DENSITY pixels a unit. The 2x set is
    # whole and drawn here; the 3x set holds only the pictures the game enlarges past what 2x
    # covers, drawn at the same time in a worker process (with the sounds' when there are).
    wanted = sorted({int(v) for v in args.densities.split(",") if v.strip()} - {1})
    dense_fut, dense_pool = None, None
    if 3 in wanted:
        from concurrent.futures import ProcessPoolExecutor
        pool = sound_pool
        if pool is None:
            pool = dense_pool = ProcessPoolExecutor(max_workers=1)
        dense_fut = pool.submit(dense.draw, out, dict(canvas.UNIT_SIZES), dict(sheets.LAYOUTS))
    if 2 in wanted:
        canvas.set_density(2, f"{out}/2x")
        pictures.make_all(f"{out}/2x", lambda rel, img: None)
        orbs_sheet(f"{out}/2x", lambda rel, img: None)
        bmfont.make(f"{out}/2x")
        armatures.make_all(f"{out}/2x")
        for rel, got, want in canvas.FITTED:
            print(f"gen_assets: 2x {rel} drawn {got[0]}x{got[1]}, stored at {want[0]}x{want[1]}")
        canvas.FITTED.clear()
    canvas.set_density(1, out)
    if dense_fut is not None:
        for rel, got, want in dense_fut.result():  # a failure in the worker fails the build here
            print(f"gen_assets: 3x {rel} drawn {got[0]}x{got[1]}, stored at {want[0]}x{want[1]}")
        if dense_pool is not None:
            dense_pool.shutdown()

    if sound_pool is not None:
        failed = False
        for f in sound_futs:
            try:
                f.result()
            except Exception as e:  # report every failed sound, then fail the build
                print(f"gen_assets: sound failed: {e}", file=sys.stderr)
                failed = True
        sound_pool.shutdown()
        import shutil
        shutil.rmtree(tmp, ignore_errors=True)
        if failed:
            return 1

    if args.contact_sheet:
        tiles = registered + [(f"plistorbs {f[0]}", f[1]) for f in orbs]
        contact.make(out, tiles, exports, args.contact_sheet)
    print(f"gen_assets: wrote {out} in {time.monotonic() - t0:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
