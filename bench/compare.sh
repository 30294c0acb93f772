#!/usr/bin/env bash
# Two builds of the bench side by side: runs the rows of OLD and NEW in turns, ROUNDS times, so that
# both see the same load, and prints the median of each counter for each.
# Usage: bench/compare.sh OLD_BIN NEW_BIN [ROUNDS] [FILTER]
#   e.g. bench/compare.sh build-base/build/bench/bench_engine build/bench/bench_engine 3
set -euo pipefail
OLD=$1 NEW=$2 ROUNDS=${3:-3}
FILTER=${4:-'BM_Ratio|BM_Scale|BM_Heap/spin|BM_Teardown'}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for _ in $(seq "$ROUNDS"); do
  "$OLD" --benchmark_filter="$FILTER" 2>/dev/null | grep -E '^BM_' | sed 's/^/old /' >>"$out"
  "$NEW" --benchmark_filter="$FILTER" 2>/dev/null | grep -E '^BM_' | sed 's/^/new /' >>"$out"
done
python3 - "$out" <<'PY'
import collections, re, statistics, sys
rows = collections.defaultdict(lambda: collections.defaultdict(list))
for line in open(sys.argv[1]):
    side, name = line.split()[:2]
    # Google Benchmark prints times with their own unit (308us, 2.9ms): brought to microseconds.
    # Other counters carry an SI prefix of their own (0.5m, 12u: milli, micro).
    for key, value, unit in re.findall(r'(\w+)=([0-9.]+)(ns|us|ms|s|k|M|G|m|u|n)?\b', line):
        if key == 'items_per_second':
            continue
        scale = {'ns': 1e-3, 'us': 1, 'ms': 1e3, 's': 1e6, 'k': 1e3, 'M': 1e6, 'G': 1e9,
                 'm': 1e-3, 'u': 1e-6, 'n': 1e-9}.get(unit, 1)
        key = key + ('_us' if unit in ('ns', 'us', 'ms', 's') else '')
        rows[(name, key)][side].append(float(value) * scale)
print(f"{'row':42s} {'counter':18s} {'old':>10s} {'new':>10s}")
for (name, key), sides in rows.items():
    med = lambda s: f"{statistics.median(sides[s]):.3g}" if sides[s] else '-'
    print(f"{name:42s} {key:18s} {med('old'):>10s} {med('new'):>10s}")
PY
