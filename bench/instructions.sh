#!/usr/bin/env bash
# Instructions per sprite per frame, engine and skilled loop, counted by callgrind over exactly ten
# measured frames (the ten_frames rows; setup and warm-up frames are not counted).
# Usage: bench/instructions.sh [bench binary] [sizes...]   (default: build/bench/bench_engine 1000 10000 100000)
set -euo pipefail
BIN=${1:-build/bench/bench_engine}
shift || true
SIZES=${*:-1000 10000 100000}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {  # function-glob row n -> instructions per sprite per frame
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --toggle-collect="*$1*" \
    "$BIN" --benchmark_filter="^$2/ten_frames/$3/" >/dev/null 2>"$tmp/log"
  local total
  total=$(awk '/^(summary|totals):/ {print $2; exit}' "$tmp/out")
  awk -v t="$total" -v n="$3" 'BEGIN {printf "%.1f", t / (10 * n)}'
}
printf '%-8s %12s %12s %8s\n' sprites engine_Ir skilled_Ir ratio
for n in $SIZES; do
  e=$(count engineFrame BM_EngineFrame "$n")
  p=$(count skilledFrame BM_SkilledFrame "$n")
  printf '%-8s %12s %12s %8s\n' "$n" "$e" "$p" "$(awk -v e="$e" -v p="$p" 'BEGIN {printf "%.2f", e / p}')"
done
echo "(callgrind instructions per sprite per frame; goal: ratio <= 1.3 at every size)"
