#!/usr/bin/env bash
# Home start-up at 1170 x 540 against a minimal SDL program, measured in one run.
# Usage: bench/startup.sh [BUILD...]   (default: build; each BUILD holds solarsystem and bench/minimal_sdl)
# For each build and for the minimal program (bench/minimal_sdl of the first build):
# - wall: the median of RUNS (21) runs, the programs run in turns so that all see the same load;
#   the game runs headless with a script that steps one frame;
# - instructions: callgrind over every thread (--separate-threads=yes, summed) and child process
#   (--trace-children=yes), process start and exit included.
set -euo pipefail
BUILDS=("${@:-build}")
RUNS=${RUNS:-21}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "step 0.0167" >"$tmp/script"
minimal=${BUILDS[0]}/bench/minimal_sdl
names=(minimal_sdl)
cmds=("$minimal")
for b in "${BUILDS[@]}"; do
  names+=("$b")
  cmds+=("$b/solarsystem --headless --size 1170x540 --script $tmp/script --data-dir $tmp/data")
done
mkdir -p "$tmp/data"
for ((r = 0; r < RUNS; r++)); do
  for i in "${!cmds[@]}"; do
    s=$(date +%s%N)
    ${cmds[$i]} >/dev/null 2>&1
    e=$(date +%s%N)
    echo "$(( (e - s) / 1000 ))" >>"$tmp/wall.$i"
  done
done
instr() {  # command... -> instructions over every thread and child
  rm -rf "$tmp/cg" && mkdir -p "$tmp/cg"
  valgrind --tool=callgrind --trace-children=yes --separate-threads=yes --callgrind-out-file="$tmp/cg/out.%p" \
    "$@" >/dev/null 2>&1
  for f in "$tmp/cg"/out.*; do awk '/^(summary|totals):/ {print $2; exit}' "$f"; done | awk '{s += $1} END {print s}'
}
printf '%-28s %10s %8s %14s\n' program wall_ms x_min instructions
base_ms=""
for i in "${!cmds[@]}"; do
  ms=$(sort -n "$tmp/wall.$i" | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1000}')
  [ -z "$base_ms" ] && base_ms=$ms
  ir=$(instr ${cmds[$i]})
  printf '%-28s %10s %8s %14s\n' "${names[$i]}" "$ms" "$(awk -v a="$ms" -v b="$base_ms" 'BEGIN {printf "%.2f", a / b}')" \
    "$(printf "%'d" "$ir")"
done
echo "(wall: median of $RUNS runs in turns; x_min: against minimal_sdl; goal: game <= 3 x_min and <= 100 M instructions)"
