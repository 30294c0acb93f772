#!/usr/bin/env bash
# Builds the libraries of the web version from Debian's source packages, once, into a cache
# inside the build tree:
#
#   web/deps.sh <cache dir>       (./dev web passes build-web/deps)
#
# <cache>/apt, <cache>/src   the source packages, fetched by tools/debian-source.sh (a private apt
#                  configuration; the machine's own sources and lists stay untouched)
# <cache>/prefix   what the web build links: SDL2, SDL2_image (PNG and JPEG through its built-in
#                  stb decoder), SDL2_mixer (WAV and MP3 through its built-in decoder), the SQLite
#                  amalgamation with its recover extension (tools/sqlite-source.sh), pugixml's
#                  source, and the header-only nlohmann/json and jni.h
#
# Each library leaves a stamp in <cache>/stamps; a library whose stamp exists is not built again.
# Remove the cache folder to start over.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=$(mkdir -p "$1" && cd "$1" && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
PREFIX="$CACHE/prefix"
STAMPS="$CACHE/stamps"
mkdir -p "$PREFIX/include" "$PREFIX/lib" "$STAMPS"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

say() { echo "web deps: $*"; }

# fetch <source package>: unpacks it below src/<package> (once) and prints that folder.
fetch() { "$HERE/../tools/debian-source.sh" "$CACHE" "$1"; }

cmake_lib() {  # name source-dir [cmake args]
  local name=$1 src=$2; shift 2
  local b="$CACHE/build/$name"
  rm -rf "$b" && mkdir -p "$b"
  emcmake cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF "$@" >"$b.log" 2>&1 ||
    { cat "$b.log"; exit 1; }
  cmake --build "$b" -j "$JOBS" >>"$b.log" 2>&1 || { tail -n 60 "$b.log"; exit 1; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -n 30 "$b.log"; exit 1; }
}

sdl2() {
  [ -f "$STAMPS/sdl2" ] && return 0
  local s; s=$(fetch libsdl2)
  say "building SDL2 ($(basename "$s"))"
  cmake_lib sdl2 "$s" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
  touch "$STAMPS/sdl2"
}

sdl2_image() {
  [ -f "$STAMPS/sdl2_image" ] && return 0
  local s; s=$(fetch libsdl2-image)
  say "building SDL2_image ($(basename "$s"))"
  cmake_lib sdl2_image "$s" -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF \
    -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON \
    -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
    -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
    -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF \
    -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
  touch "$STAMPS/sdl2_image"
}

sdl2_mixer() {
  [ -f "$STAMPS/sdl2_mixer" ] && return 0
  local s; s=$(fetch libsdl2-mixer)
  say "building SDL2_mixer ($(basename "$s"))"
  cmake_lib sdl2_mixer "$s" -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" -DSDL2MIXER_SAMPLES=OFF \
    -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
    -DSDL2MIXER_WAVE=ON -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
    -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF
  touch "$STAMPS/sdl2_mixer"
}

# The amalgamation and the recover extension's source, as the native build compiles them.
sqlite() {
  [ -f "$STAMPS/sqlite" ] && [ -f "$PREFIX/src/sqlite/.made" ] && return 0
  say "making the SQLite amalgamation"
  "$HERE/../tools/sqlite-source.sh" "$CACHE" "$PREFIX/src/sqlite"
  touch "$STAMPS/sqlite"
}

pugixml() {
  [ -f "$STAMPS/pugixml" ] && return 0
  local s; s=$(fetch pugixml)
  mkdir -p "$PREFIX/src/pugixml"
  cp "$s/src/pugixml.cpp" "$s/src/pugixml.hpp" "$s/src/pugiconfig.hpp" "$PREFIX/src/pugixml/"
  touch "$STAMPS/pugixml"
}

# Header-only pieces the native build takes from the machine, copied so that the web build never
# sees the machine's /usr/include.
headers() {
  [ -f "$STAMPS/headers" ] && return 0
  rm -rf "$PREFIX/include/nlohmann" && cp -r /usr/include/nlohmann "$PREFIX/include/"
  # jni.h only for its types: the web build has no JavaVM, so no JNI function is ever called.
  local jdk; jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  mkdir -p "$PREFIX/include/jni"
  cp "$jdk/include/jni.h" "$jdk/include/linux/jni_md.h" "$PREFIX/include/jni/"
  touch "$STAMPS/headers"
}

sdl2
sdl2_image
sdl2_mixer
sqlite
pugixml
headers
say "ready in $PREFIX"
