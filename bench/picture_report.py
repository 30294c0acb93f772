#!/usr/bin/python3
"""Picture budgets, measured beside the figures they replaced, in one run.

Usage: bench/picture_report.py BUILD BASE_BUILD [--minutes N] [--large WxH[,WxH...]] [--no-erms]

BUILD and BASE_BUILD are build folders holding `solarsystem` and its generated assets (`./dev
report` builds the baseline revision into build-base/). For both it measures:

- the home screen's start-up: main-thread instructions (callgrind) of a run that starts the game
  and steps one frame, start-up and shutdown of the process included, and the part of it inside
  main() (the rest is the dynamic loader binding the system libraries, which the game does not
  choose);
- the first opening of each screen: main-thread instructions of a run that taps the button leading
  to it and steps until its page turn is over, less those of the same run without the tap (both
  runs step the same frames, after the player has looked at the screen before for 3 s). The result
  panel is not opened by a tap: its row counts `GameOverLayer::create` inside the frame that ends
  the moon game;
- the peak resident memory (`/usr/bin/time`) of a headless autoplay of N minutes (default 30) that
  visits every screen, and of runs a third and two thirds as long, to show it flat.

Budgets: first opening <= 40 M instructions, home start-up <= 60 M, autoplay peak <= 72 MiB.

Picture sets (docs/picture-sets.md): every row is also measured for BUILD on each large view
(--large, default 2340x1080 and 2960x1440, which take the 2x and the 3x set), beside the same rows
on 1170 x 540 (the 1x set); the autoplay peak at 2340 x 1080 has its own budget, 140 MB (the
others are reported), and the first openings the same 40 M. The largest
magnification of any picture on screen (screen pixels per picture pixel) at 2340 x 1080 and
2960 x 1440, with the 1x set and with the set the view takes, comes from BUILD's picture size test
(tests/game/picture_size_test.cpp, which prints it); budget 1.5. When BUILD-web (or
BUILD/../build-web) holds the browser build, the download of a 1x and of a 2x device (as its site/
serves it, the smallest precompressed copy of each file; else gzip -9 of the build's files) is printed
beside the budgets 6.6 MB and 16 MB, and that of a 3x device (the 2x and the 3x packages). The asset
generator's time (pictures only, no sounds) is measured for BUILD's source tree with the 1x and 2x
sets and with all three, beside each other.

--no-erms runs both builds with glibc's `rep stosb`/`rep movsb` string functions switched off
(GLIBC_TUNABLES=glibc.cpu.hwcaps=-ERMS): callgrind counts every byte such an instruction moves,
so zeroing a new texture in the software renderer (a few tenths of a millisecond on the CPU) can
count tens of millions; the vector loops used instead are counted in proportion to their cost.
"""
import argparse
import concurrent.futures as cf
import glob
import os
import re
import subprocess
import sys
import tempfile
import threading

RUNS = None  # a semaphore bounding the runs going at once

THEME = ["step 3", "tap 11", "step 3"]
LEVELS = ["step 3", "tap 10", "step 3"]
# The more-games button of the home screen shares its tag with the privacy button above it: pressed
# by its place (1170 x 540 view), down and up a frame apart as `tap` does.
MORE_GAMES = ["down 1100 470", "step 0.0167", "up 1100 470", "step 0.0167"]
TURN = "step 0.8167"  # 49 frames: the tap's second frame and the 0.8 s page turn have run
SAME = "step 0.85"  # 51 frames: as many as the tap (2 frames) and TURN


def screens():
    rows = [("theme screen", ["step 3"], "tap 11"), ("level selection", ["step 3"], "tap 10"),
            ("more-games panel", ["step 3"], MORE_GAMES), ("moon game", THEME, "tap 0"),
            ("astronaut game", THEME, "tap 1")]
    rows += [(f"level {n}", LEVELS, f"tap {n - 1}") for n in range(1, 9)]
    return rows


ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


def callgrind(binary, script, toggle=None, size=None):
    """Main-thread instructions of a headless run of `script` (list of lines)."""
    with tempfile.TemporaryDirectory(prefix="solar-report-") as tmp:
        path = os.path.join(tmp, "script.txt")
        with open(path, "w") as f:
            f.write("\n".join(script) + "\n")
        cmd = ["valgrind", "--tool=callgrind", "--separate-threads=yes",
               f"--callgrind-out-file={tmp}/cg.%p"]
        if toggle:
            cmd += ["--collect-atstart=no", f"--toggle-collect={toggle}"]
        cmd += [binary, "--headless", "--script", path, "--data-dir", tmp]
        if size:
            cmd += ["--size", size]
        with RUNS:
            run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                 env=ENV)
        if run.returncode != 0:
            return None  # the revision lacks that screen or button
        # the main thread's file is the first one (-01), or the only one
        files = sorted(glob.glob(f"{tmp}/cg.*"))
        main = [f for f in files if f.endswith("-01")] or files
        with open(main[0]) as f:
            m = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
        return int(m.group(1))


def peak_rss_mib(binary, minutes, size=None):
    with tempfile.TemporaryDirectory(prefix="solar-report-") as tmp, RUNS:
        run = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "--headless", "--autoplay", "--minutes",
                              str(minutes), "--data-dir", tmp] + (["--size", size] if size else []),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENV)
        if run.returncode != 0:
            raise RuntimeError(f"autoplay failed: {run.stderr[-400:]}")
        kb = int(run.stderr.strip().splitlines()[-1])
        played = run.stdout.strip().splitlines()[-1] if run.stdout.strip() else ""
        return kb / 1024, played  # /usr/bin/time's %M is in KiB


def measure(binary, minutes, pool, size=None):
    jobs = {"home start-up": pool.submit(callgrind, binary, ["step 0.0167"], None, size),
            "  of it in main()": pool.submit(callgrind, binary, ["step 0.0167"], "main", size)}
    for name, before, tap in screens():
        press = tap if isinstance(tap, list) else [tap]
        jobs[name] = (pool.submit(callgrind, binary, before + press + [TURN], None, size),
                      pool.submit(callgrind, binary, before + [SAME], None, size))
    jobs["result panel"] = pool.submit(callgrind, binary, THEME + ["tap 0", "step 66"], "GameOverLayer::create*", size)
    rss = {m: pool.submit(peak_rss_mib, binary, m, size) for m in sorted({minutes / 3, 2 * minutes / 3, minutes})}
    out = {}
    for name, job in jobs.items():
        if isinstance(job, tuple):
            a, b = job[0].result(), job[1].result()
            out[name] = a - b if a is not None and b is not None else None
        else:
            out[name] = job.result()
    return out, {m: f.result() for m, f in rss.items()}


def magnifications(build):
    """{(size, set): (figure, picture)} from the picture size test's printed lines."""
    test = os.path.join(build, "tests", "test_game")
    if not os.path.exists(test):
        return {}
    run = subprocess.run([test, "--gtest_filter=PictureSizeTest.PicturesAreSharpOnTodaysPhones"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, env=dict(ENV, SOLAR_BINARY_DIR=os.path.abspath(build)))
    out = {}
    for m in re.finditer(r"^magnification (\S+) set (\S+): ([\d.]+) (\S+)$", run.stdout, re.M):
        out[(m.group(1), m.group(2))] = (float(m.group(3)), m.group(4))
    return out


def downloads(build):
    """{device set: gzip -9 bytes} of the browser build beside BUILD, if there is one."""
    import zlib
    for web in (os.path.abspath(build) + "-web", os.path.join(os.path.dirname(os.path.abspath(build)), "build-web")):
        if os.path.exists(os.path.join(web, "solarsystem.wasm")):
            break
    else:
        return {}
    gz = {}
    site = os.path.join(web, "site")
    if os.path.isdir(site):
        # The deployable site: each file as it is served, its smallest precompressed copy.
        for name in os.listdir(site):
            m = re.match(r"^(solarsystem(?:-\dx)?)\.[0-9a-f]+\.(js|wasm|data)$", name)
            if m:
                sizes = [os.path.getsize(os.path.join(site, name + ext)) for ext in ("", ".br", ".gz")
                         if os.path.exists(os.path.join(site, name + ext))]
                gz[f"{m.group(1)}.{m.group(2)}"] = min(sizes)
    else:
        for name in os.listdir(web):
            if name == "index.html" or (name.startswith("solarsystem") and name.endswith((".js", ".wasm", ".data"))):
                with open(os.path.join(web, name), "rb") as f:
                    gz[name] = len(zlib.compress(f.read(), 9))
    common = sum(v for k, v in gz.items() if not re.match(r"solarsystem-\dx\.", k))
    # A 3x device fetches the 2x pictures and the few of the 3x set.
    packages = {"1x": ["1x"], "2x": ["2x"], "3x": ["2x", "3x"]}
    out = {s: common + sum(v for k, v in gz.items() if any(k.startswith(f"solarsystem-{p}.") for p in ps))
           for s, ps in packages.items()}
    if not any(k.startswith("solarsystem-3x.") for k in gz):
        del out["3x"]
    return out


def asset_seconds(densities):
    """Wall seconds of the asset generator of this source tree drawing the pictures (no sounds) of
    `densities` into a scratch folder."""
    import time
    gen = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "gen_assets.py")
    with tempfile.TemporaryDirectory(prefix="solar-report-assets-") as tmp, RUNS:
        t0 = time.monotonic()
        run = subprocess.run(["/usr/bin/python3", gen, "--out", tmp, "--no-sounds", "--densities", densities],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            raise RuntimeError(f"gen_assets failed: {run.stderr[-400:]}")
        return time.monotonic() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("base")
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--no-erms", action="store_true", help="count string functions without rep stosb/movsb")
    ap.add_argument("--large", default="2340x1080,2960x1440",
                    help="the large views, comma-separated, measured for BUILD beside the default one")
    ap.add_argument("--jobs", type=int, default=max(2, (os.cpu_count() or 2) - 1), help="runs at once")
    args = ap.parse_args()
    if args.no_erms:
        ENV["GLIBC_TUNABLES"] = "glibc.cpu.hwcaps=-ERMS"
        print("(glibc's rep stosb/movsb string functions off in both builds)")
    now_bin = os.path.join(args.build, "solarsystem")
    base_bin = os.path.join(args.base, "solarsystem")
    # The measuring threads wait on the runs (the pool's own tasks wait on their jobs): room for
    # both, with at most --jobs runs going at once.
    runs = threading.Semaphore(args.jobs)
    global RUNS
    RUNS = runs
    with cf.ThreadPoolExecutor(max_workers=args.jobs + 8) as pool:
        base_f = pool.submit(measure, base_bin, args.minutes, pool)
        now_f = pool.submit(measure, now_bin, args.minutes, pool)
        larges = [v for v in args.large.split(",") if v]
        large_f = {v: pool.submit(measure, now_bin, args.minutes, pool, v) for v in larges}
        mag_f = pool.submit(magnifications, args.build)
        gen_f = {d: pool.submit(asset_seconds, d) for d in ("1,2", "1,2,3")}
        base, base_rss = base_f.result()
        now, now_rss = now_f.result()
        large = {v: f.result() for v, f in large_f.items()}
        mags = mag_f.result()
        gen = {d: f.result() for d, f in gen_f.items()}

    print("Main-thread instructions (callgrind), before and after, measured in this run")
    head = "".join(f"   {'after at ' + v:>22}" for v in larges)
    print(f"{'row':<20} {'before':>14} {'after':>14} {'after/before':>13}  budget  {head}")
    def cell(v):
        return f"{v:>14,}" if v is not None else f"{'n/a':>14}"

    for name in now:
        start = "start-up" in name or "main()" in name
        limit = 60e6 if start else 40e6
        budget = "60 M" if start else "40 M"
        b, a = base.get(name), now[name]
        ok = a is not None and a <= limit
        ratio = f"{a / max(1, b):>13.2f}" if a is not None and b is not None else f"{'':>13}"
        row = f"{name:<20} {cell(b)} {cell(a)} {ratio}  {budget} {'ok  ' if ok else 'OVER'}"
        for v in larges:
            big = large[v][0].get(name)
            row += f" {cell(big)} {'ok  ' if big is not None and big <= limit else 'OVER'}   "
        print(row)
    print()
    print("Peak resident memory of a headless autoplay (MiB), before and after")
    for m in sorted(now_rss):
        (b, bplayed), (a, aplayed) = base_rss[m], now_rss[m]
        tag = ("ok" if a <= 72 else "OVER") if m == max(now_rss) else ""
        print(f"{m:>5.1f} min   before {b:7.1f} MiB   after {a:7.1f} MiB   ({aplayed})  budget 72 MiB {tag}")
    for v in larges:
        rss = large[v][1]
        pset = "the 3x set" if int(v.split("x")[1]) > 1080 else "the 2x set"
        print(f"Peak resident memory of a headless autoplay at {v} (MiB; {pset})")
        for m in sorted(rss):
            a, aplayed = rss[m]
            tag = ""
            if v == "2340x1080" and m == max(rss):
                tag = f"budget 140 MiB {'ok' if a <= 140 else 'OVER'}"
            print(f"{m:>5.1f} min   after {a:7.1f}   ({aplayed})  {tag}")
    print()
    print("Asset generator, pictures only (no sounds), this source tree, wall time in this run")
    print(f"  1x and 2x sets      {gen['1,2']:6.1f} s")
    print(f"  1x, 2x and 3x sets  {gen['1,2,3']:6.1f} s   ({gen['1,2,3'] - gen['1,2']:+.1f} s for the 3x set)")
    if mags:
        print()
        print("Largest magnification of a picture on screen (screen pixels per picture pixel)")
        for (size, pset), (v, picture) in sorted(mags.items()):
            budget = "" if pset == "1x" else f"  budget 1.5 {'ok' if v <= 1.5 else 'OVER'}"
            print(f"{size:>10} with the {pset} set {v:6.2f}  ({picture}){budget}")
    dl, before = downloads(args.build), downloads(args.base)
    if dl:
        print()
        print("Browser download (the program and the packages a device fetches, compressed as served)")
        was = before.get("1x")
        budget = f"no more than before, {was / 1e6:.3f} MB" if was else "6.6 MB"
        ok = dl["1x"] <= (was if was else 6.6e6)
        print(f"  1x device {dl['1x'] / 1e6:7.3f} MB  budget {budget} {'ok' if ok else 'OVER'}")
        print(f"  2x device {dl['2x'] / 1e6:7.3f} MB  budget 16 MB {'ok' if dl['2x'] <= 16e6 else 'OVER'}")
        if "3x" in dl:
            print(f"  3x device {dl['3x'] / 1e6:7.3f} MB  (the 2x and the 3x packages)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
