#!/usr/bin/python3
"""Same source, same bytes: draws the pictures, sheets, layouts, fonts and exports again (both
picture sets, no sounds) into a scratch folder and compares every file with a generated asset root.

Usage: assets_repeat.py ASSET_ROOT   (exit 1 naming each file that differs or is missing)
"""
import filecmp
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def files(root):
    out = set()
    for d, _, names in os.walk(root):
        for n in names:
            rel = os.path.relpath(os.path.join(d, n), root)
            if not rel.startswith("snd" + os.sep) and n != ".generated":
                out.add(rel)
    return out


def main():
    built = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="solar-assets-") as tmp:
        run = subprocess.run([sys.executable, os.path.join(HERE, "gen_assets.py"), "--out", tmp, "--no-sounds"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            print(run.stdout)
            return 1
        a, b = files(built), files(tmp)
        bad = sorted(a ^ b)
        bad += sorted(f for f in a & b if not filecmp.cmp(os.path.join(built, f), os.path.join(tmp, f), shallow=False))
        for f in bad:
            print(f"assets_repeat: {f} differs between the two runs")
        print(f"assets_repeat: {len(a & b)} files compared, {len(bad)} differ")
        return 1 if bad or not a else 0


if __name__ == "__main__":
    sys.exit(main())
