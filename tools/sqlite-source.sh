#!/usr/bin/env bash
# Makes the SQLite amalgamation from Debian's sqlite3 source package, with the source of its
# recover extension beside it, once:
#
#   tools/sqlite-source.sh <cache dir> <out dir>
#
# <out>: sqlite3.c, sqlite3.h, sqlite3ext.h, and ext/recover's sqlite3recover.c, sqlite3recover.h
# and dbdata.c. Every build of the store (native, browser, phone) compiles these same files. The
# source package is fetched through tools/debian-source.sh into <cache>; the amalgamation is made
# by the tree's own makefile (host compiler, tclsh) in <cache>/build/sqlite. <out>/.made marks a
# finished folder; remove it to make it again.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: tools/sqlite-source.sh <cache dir> <out dir>" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=$(mkdir -p "$1" && cd "$1" && pwd)
OUT=$(mkdir -p "$2" && cd "$2" && pwd)
[ -f "$OUT/.made" ] && exit 0

s=$("$HERE/debian-source.sh" "$CACHE" sqlite3)
echo "sqlite source: making the amalgamation ($(basename "$s"))" >&2
b="$CACHE/build/sqlite"
rm -rf "$b" && mkdir -p "$b"
(cd "$b" && "$s/configure" --disable-tcl >"$b.log" 2>&1 && make sqlite3.c >>"$b.log" 2>&1) ||
  { tail -n 40 "$b.log" >&2; exit 1; }
cp "$b/sqlite3.c" "$b/sqlite3.h" "$s/src/sqlite3ext.h" "$OUT/"
cp "$s/ext/recover/sqlite3recover.c" "$s/ext/recover/sqlite3recover.h" "$s/ext/recover/dbdata.c" "$OUT/"
touch "$OUT/.made"
