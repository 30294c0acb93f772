#!/usr/bin/python3
"""Picture budgets, measured beside the figures they replaced, in one run.

Usage: bench/picture_report.py BUILD BASE_BUILD [--minutes N] [--large WxH] [--no-erms]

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

Picture sets (docs/picture-sets.md): every row is also measured for BUILD on a large view (--large,
default 2340x1080, which takes the 2x set), beside the same rows on 1170 x 540 (the 1x set); its
autoplay peak has its own budget, 140 MB, and its first openings the same 40 M. The largest
magnification of any picture on screen (screen pixels per picture pixel) at 2340 x 1080 and
2960 x 1440, with the 1x set and with the set the view takes, comes from BUILD's picture size test
(tests/game/picture_size_test.cpp, which prints it); budget 1.5. When BUILD-web (or
BUILD/../build-web) holds the browser build, the download of a 1x and of a 2x device (as its site/
serves it, the smallest precompressed copy of each file; else gzip -9 of the build's files) is printed
beside the budgets 6.6 MB and 16 MB.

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
    return {s: common + sum(v for k, v in gz.items() if k.startswith(f"solarsystem-{s}.")) for s in ("1x", "2x")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("base")
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--no-erms", action="store_true", help="count string functions without rep stosb/movsb")
    ap.add_argument("--large", default="2340x1080", help="the large view, measured for BUILD beside the default one")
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
        large_f = pool.submit(measure, now_bin, args.minutes, pool, args.large)
        mag_f = pool.submit(magnifications, args.build)
        base, base_rss = base_f.result()
        now, now_rss = now_f.result()
        large, large_rss = large_f.result()
        mags = mag_f.result()

    print("Main-thread instructions (callgrind), before and after, measured in this run")
    print(f"{'row':<20} {'before':>14} {'after':>14} {'after/before':>13}  budget   {'after at ' + args.large:>22}")
    def cell(v):
        return f"{v:>14,}" if v is not None else f"{'n/a':>14}"

    for name in now:
        start = "start-up" in name or "main()" in name
        budget = "60 M" if start else "40 M"
        b, a = base.get(name), now[name]
        ok = a is not None and a <= (60e6 if start else 40e6)
        ratio = f"{a / max(1, b):>13.2f}" if a is not None and b is not None else f"{'':>13}"
        big = large.get(name)
        big_ok = big is not None and big <= (60e6 if start else 40e6)
        print(f"{name:<20} {cell(b)} {cell(a)} {ratio}  {budget} {'ok  ' if ok else 'OVER'} {cell(big)}{'        ' if big is None else ''} "
              f"{'ok' if big_ok else 'OVER'}")
    print()
    print("Peak resident memory of a headless autoplay (MiB), before and after")
    for m in sorted(now_rss):
        (b, bplayed), (a, aplayed) = base_rss[m], now_rss[m]
        tag = ("ok" if a <= 72 else "OVER") if m == max(now_rss) else ""
        print(f"{m:>5.1f} min   before {b:7.1f} MiB   after {a:7.1f} MiB   ({aplayed})  budget 72 MiB {tag}")
    print(f"Peak resident memory of a headless autoplay at {args.large} (MiB; the 2x set)")
    for m in sorted(large_rss):
        a, aplayed = large_rss[m]
        tag = ("ok" if a <= 140 else "OVER") if m == max(large_rss) else ""
        print(f"{m:>5.1f} min   after {a:7.1f}   ({aplayed})  budget 140 MiB {tag}")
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
