#!/usr/bin/env python3
"""Long runs that prove the game holds up: `./dev soak MINUTES` runs this.

1. The player bot under the sanitizer build (build-asan): games, levels, sanitizer errors, leaks.
2. The bot under the release build (build) with its resident memory sampled every second:
   start, peak and end of the curve.
3. The kill test: a child plays and saves in a loop (music toggles, then the bot raising the best
   scores) and is killed with SIGKILL at a random moment, again and again on the same data folder.
   After each kill: the store holds the twelve saved keys of one save or nothing, it passes the
   integrity check, the best scores never went down, and the next start runs the home screen.
4. The damaged-store kill test: the first start of a damaged store (its first page, its key index
   page) is killed with SIGKILL at a random moment of reading, moving aside and writing the
   salvage; the start after it must show both best scores, never lower, and no first run.

The wall-clock budget is split 35 / 35 / 15 / 15 between the four. Exit status 1 when anything
failed.
"""
import os
import random
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAVED_KEYS = ["isFirstTime", "astScoreMax", "moonScoreMax", "isloop", "taskFinished", "highScore",
              "lastLoadDate", "continueLoginDay", "backGroundMusic", "sound", "data_lvl", "data_curr_lvl"]
SUMMARY = re.compile(rb"^(\d+) games, (\d+) levels$", re.M)
ENV = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


def binary(build):
    return os.path.join(ROOT, build, "solarsystem")


def virtual_minutes(build, wall_seconds):
    """Virtual minutes of autoplay that take about `wall_seconds` on this machine: two probes of
    different lengths, so the start-up time cancels out."""
    def timed(minutes):
        start = time.monotonic()
        subprocess.run([binary(build), "--headless", "--autoplay", "--minutes", str(minutes)], env=ENV,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return time.monotonic() - start
    short, long_ = (1.0, 6.0) if build == "build-asan" else (1.0, 31.0)
    t_short, t_long = timed(short), timed(long_)
    per_minute = max((t_long - t_short) / (long_ - short), 1e-4)
    return max(1.0, min(100000.0, (wall_seconds - t_short) / per_minute))


def sanitizer_run(wall_seconds):
    minutes = virtual_minutes("build-asan", wall_seconds)
    env = dict(ENV, ASAN_OPTIONS="detect_leaks=1", UBSAN_OPTIONS="print_stacktrace=1")
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as data:
        p = subprocess.run([binary("build-asan"), "--headless", "--autoplay", "--minutes", f"{minutes:.1f}",
                            "--data-dir", data], env=env, capture_output=True, check=False)
    out, err = p.stdout, p.stderr
    m = SUMMARY.findall(out)
    games, levels = (int(m[-1][0]), int(m[-1][1])) if m else (0, 0)
    errors = len(re.findall(rb"ERROR: AddressSanitizer|runtime error:", err))
    leaks = len(re.findall(rb"ERROR: LeakSanitizer", err))
    ok = p.returncode == 0 and errors == 0 and leaks == 0 and m
    print(f"soak: sanitizer build: {minutes:.0f} virtual minutes in {time.monotonic() - start:.0f} s: "
          f"{games} games, {levels} levels, {errors} errors, {leaks} leaks, status {p.returncode}")
    if not ok:
        sys.stdout.write(err[-4000:].decode(errors="replace"))
    return bool(ok)


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def release_run(wall_seconds):
    minutes = virtual_minutes("build", wall_seconds)
    start = time.monotonic()
    samples = []
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([binary("build"), "--headless", "--autoplay", "--minutes", f"{minutes:.1f}",
                              "--data-dir", data], env=ENV, stdout=out, stderr=err)
        time.sleep(1.0)  # the start of the curve: the game loaded, not the bare process
        while p.poll() is None:
            r = rss_kib(p.pid)
            if r is not None:
                samples.append(r)
            time.sleep(1.0)
        out.seek(0)
        err.seek(0)
        text, errors = out.read(), err.read()
    m = SUMMARY.findall(text)
    games, levels = (int(m[-1][0]), int(m[-1][1])) if m else (0, 0)
    if not samples:
        samples = [0]
    mib = lambda k: k / 1024.0
    print(f"soak: release build: {minutes:.0f} virtual minutes in {time.monotonic() - start:.0f} s: "
          f"{games} games, {levels} levels, status {p.returncode}; resident memory start "
          f"{mib(samples[0]):.1f} MiB, peak {mib(max(samples)):.1f} MiB, end {mib(samples[-1]):.1f} MiB "
          f"({len(samples)} samples)")
    if p.returncode != 0:
        sys.stdout.write(errors[-4000:].decode(errors="replace"))
    return p.returncode == 0 and bool(m)


def read_store(path):
    """(rows by key, integrity check result) of the store, or ({}, 'ok') when there is none."""
    if not os.path.exists(path):
        return {}, "ok"
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        check = db.execute("PRAGMA integrity_check").fetchone()[0]
        rows = {k: (t, v) for k, t, v in db.execute("SELECT key, type, value FROM kv")}
    except sqlite3.DatabaseError as e:
        return {}, str(e)
    finally:
        db.close()
    return rows, check


def kill_test(wall_seconds, min_kills):
    script_lines = ["step 0.2"]
    for _ in range(12):  # each music toggle saves twice (later the home screen shows a panel)
        script_lines += ["tap 102", "step 0.05"]
    failures = []
    kills = starts = 0
    best = {"astScoreMax": 0, "moonScoreMax": 0}
    deadline = time.monotonic() + wall_seconds
    rng = random.Random(int(os.environ.get("SOAK_SEED", "15")))
    with tempfile.TemporaryDirectory() as data:
        script = os.path.join(data, "..", os.path.basename(data) + ".script")
        with open(script, "w") as f:
            f.write("\n".join(script_lines) + "\n")
        store = os.path.join(data, "UserDefault.sqlite")
        while time.monotonic() < deadline or kills < min_kills:
            # The trace goes to a file: a pipe left unread would stall the child.
            with tempfile.TemporaryFile() as trace:
                p = subprocess.Popen([binary("build"), "--headless", "--trace", "--script", script, "--autoplay",
                                      "--minutes", "100000", "--data-dir", data], env=ENV,
                                     stdout=trace, stderr=subprocess.DEVNULL)
                delay = rng.uniform(0.005, 0.6)
                time.sleep(delay)
                p.send_signal(signal.SIGKILL)
                p.wait()
                trace.seek(0)
                first = trace.read(1 << 20)
            kills += 1
            if p.returncode != -signal.SIGKILL:
                failures.append(f"kill {kills}: the child ended by itself with {p.returncode}")
            if b" scene run HomeLayer" in first:
                starts += 1
            if kills % 50 == 0:
                # A start that is not cut short must reach the home screen and end cleanly.
                full = subprocess.run([binary("build"), "--headless", "--trace", "--script", "-", "--data-dir", data], input=b"step 0.1\n",
                                      env=ENV, capture_output=True, timeout=60, check=False)
                if full.returncode != 0 or b" scene run HomeLayer" not in full.stdout:
                    failures.append(f"kill {kills}: the next start failed with status {full.returncode}")
            rows, check = read_store(store)
            if check != "ok":
                failures.append(f"kill {kills}: the store fails its check: {check}")
                continue
            present = [k for k in SAVED_KEYS if k in rows]
            if present and len(present) != len(SAVED_KEYS):
                failures.append(f"kill {kills}: a torn save, only {present}")
            for k in best:
                if k in rows:
                    v = rows[k][1]
                    if not isinstance(v, int):
                        failures.append(f"kill {kills}: {k} holds {v!r}")
                        continue
                    if v < best[k]:
                        failures.append(f"kill {kills}: {k} went down from {best[k]} to {v}")
                    best[k] = max(best[k], v)
            if rows and rows.get("isFirstTime", ("bool", 1))[1] != 0:
                failures.append(f"kill {kills}: the saved first-run marker is not false")
            if len(failures) > 20:
                break
        os.remove(script)
    print(f"soak: kill test: {kills} kills, {starts} starts reached the home screen, "
          f"best scores at the end astronaut {best['astScoreMax']}, moon {best['moonScoreMax']}, "
          f"{len(failures)} failures")
    for f in failures[:20]:
        print("  " + f)
    return not failures


def game_store(path, ast, moon):
    """A store as the game writes it: the table kv, one row per key, closed cleanly."""
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE kv(key TEXT PRIMARY KEY, type TEXT, value)")
    rows = [("isFirstTime", "bool", 0), ("astScoreMax", "int", ast), ("moonScoreMax", "int", moon),
            ("lastLoadDate", "string", "20261224"), ("sound", "bool", 1), ("data_curr_lvl", "int", 6)]
    db.executemany("INSERT INTO kv VALUES (?, ?, ?)", rows)
    db.commit()
    db.close()
    with open(path, "rb") as f:
        return f.read()


def damages(original):
    """(name, bytes) of damaged stores: first-page damages and a broken key index page."""
    page = 4096
    out = []
    b = bytearray(original)
    b[b.find(b"CREATE TABLE kv") + 4] = ord("U")
    out.append(("schema text", bytes(b)))
    b = bytearray(original)
    b[16:18] = (1024).to_bytes(2, "big")
    out.append(("page size", bytes(b)))
    b = bytearray(original)
    b[108:110] = (0x0fff).to_bytes(2, "big")
    out.append(("cell pointer", bytes(b)))
    b = bytearray(original)
    b[0:page] = bytes(page)
    out.append(("page 1 zeroed", bytes(b)))
    if len(original) >= 3 * page:
        b = bytearray(original)
        for i in range(2 * page + 8, 3 * page):
            b[i] = (i * 7) & 0xff
        out.append(("key index page", bytes(b)))
    return out


def damaged_start_kill_test(wall_seconds, min_kills):
    failures = []
    kills = 0
    deadline = time.monotonic() + wall_seconds
    rng = random.Random(int(os.environ.get("SOAK_SEED", "15")))
    with tempfile.TemporaryDirectory() as work:
        original = game_store(os.path.join(work, "original.sqlite"), 330, 140)
        cases = damages(original)
        data = os.path.join(work, "data")
        store = os.path.join(data, "UserDefault.sqlite")

        def fresh(bytes_):
            subprocess.run(["rm", "-rf", data], check=True)
            os.makedirs(data)
            with open(store, "wb") as f:
                f.write(bytes_)

        def start():
            return subprocess.Popen([binary("build"), "--headless", "--script", "-", "--data-dir", data], env=ENV,
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # How long a whole first start takes, to spread the kills over it.
        fresh(cases[0][1])
        t0 = time.monotonic()
        start().communicate(b"step 0.1\n", timeout=60)
        whole = time.monotonic() - t0
        while time.monotonic() < deadline or kills < min_kills:
            name, bytes_ = cases[kills % len(cases)]
            fresh(bytes_)
            p = start()
            p.stdin.write(b"step 0.1\n")
            p.stdin.flush()
            delay = rng.uniform(0, whole * 1.2)
            time.sleep(delay)
            p.send_signal(signal.SIGKILL)
            p.wait()
            p.stdin.close()
            kills += 1
            after = start()
            after.communicate(b"step 0.1\n", timeout=60)
            rows, check = read_store(store)
            got = {k: rows.get(k, (None, None))[1] for k in ("astScoreMax", "moonScoreMax", "isFirstTime")}
            if after.returncode != 0 or check != "ok" or got != {"astScoreMax": 330, "moonScoreMax": 140,
                                                                  "isFirstTime": 0}:
                failures.append(f"kill {kills} ({name}, after {delay * 1000:.1f} ms): status {after.returncode}, "
                                f"check {check}, {got}")
            if len(failures) > 20:
                break
    print(f"soak: damaged-store kill test: {kills} kills of first starts (a whole start takes "
          f"{whole * 1000:.0f} ms), {len(failures)} failures")
    for f in failures[:20]:
        print("  " + f)
    return not failures


def main():
    if len(sys.argv) != 2 or not re.fullmatch(r"\d+(\.\d+)?", sys.argv[1]):
        print("usage: soak.py MINUTES", file=sys.stderr)
        return 2
    budget = float(sys.argv[1]) * 60
    ok = sanitizer_run(budget * 0.35)
    ok = release_run(budget * 0.35) and ok
    ok = kill_test(budget * 0.15, int(os.environ.get("SOAK_MIN_KILLS", "500"))) and ok
    ok = damaged_start_kill_test(budget * 0.15, int(os.environ.get("SOAK_MIN_KILLS", "500")) // 2) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
