#!/usr/bin/env bash
# Builds the target libraries of the aarch64 cross build from Debian's source packages (fetched by
# tools/debian-source.sh, as the web and Android builds do), with Debian's cross compiler, into
# <cache>/prefix, once per library (stamps in <cache>/stamps):
#
#   tools/arm64-deps.sh <cache dir>
#
# SDL2 (dummy video and audio only: no X11, Wayland or sound server in the target root),
# SDL2_image (PNG and JPEG through stb) and SDL2_mixer (WAV and MP3 through dr_mp3), as the web
# build configures them; pugixml; googletest from its Debian source; nlohmann/json's headers.
# The test tools' libraries (libcurl, which the HTTP client opens at run time, and cpp-httplib
# with OpenSSL, zlib and brotli, which the loopback servers link) are Debian's arm64 binary packages, downloaded
# with apt-get (the machine's apt must list arm64: dpkg --add-architecture arm64) and unpacked
# into <cache>/prefix without installing them; jni.h is taken for its types only.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=$(mkdir -p "$1" && cd "$1" && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
PREFIX="$CACHE/prefix"
STAMPS="$CACHE/stamps"
mkdir -p "$PREFIX" "$STAMPS"
say() { echo "arm64 deps: $*"; }
src() { "$HERE/debian-source.sh" "$CACHE" "$1"; }

cmake_lib() {  # name source-dir [cmake args]
  local name=$1 s=$2; shift 2
  [ -f "$STAMPS/$name" ] && return 0
  say "building $name ($(basename "$s"))"
  local b="$CACHE/build/$name"
  rm -rf "$b" && mkdir -p "$b"
  cmake -S "$s" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$HERE/../cmake/aarch64-linux-gnu.cmake" \
    -DSOLAR_TARGET_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_PREFIX_PATH="$PREFIX" "$@" >"$b.log" 2>&1 || { tail -n 40 "$b.log"; exit 1; }
  cmake --build "$b" -j "$JOBS" >>"$b.log" 2>&1 || { tail -n 60 "$b.log"; exit 1; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -n 30 "$b.log"; exit 1; }
  touch "$STAMPS/$name"
}

cmake_lib sdl2 "$(src libsdl2)" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
  -DSDL_X11=OFF -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
  -DSDL_ALSA=OFF -DSDL_PULSEAUDIO=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_LIBSAMPLERATE=OFF \
  -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_HIDAPI=OFF -DSDL_LIBUDEV=OFF
cmake_lib sdl2_image "$(src libsdl2-image)" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF \
  -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON \
  -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
  -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF \
  -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
cmake_lib sdl2_mixer "$(src libsdl2-mixer)" -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
  -DSDL2MIXER_WAVE=ON -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF
cmake_lib pugixml "$(src pugixml)" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF
cmake_lib googletest "$(src googletest)" -DBUILD_SHARED_LIBS=OFF
cmake_lib nlohmann_json "$(src nlohmann-json3)" -DJSON_BuildTests=OFF
binaries() {
  [ -f "$STAMPS/binaries" ] && return 0
  say "unpacking Debian's arm64 packages of libcurl, cpp-httplib, OpenSSL, zlib and brotli"
  local debs="$CACHE/debs" roots="libcurl4:arm64 libcurl4-openssl-dev:arm64 libcpp-httplib-dev:arm64 libssl-dev:arm64 zlib1g-dev:arm64 libbrotli-dev:arm64"
  rm -rf "$debs" && mkdir -p "$debs"
  # Their dependencies, less what the cross toolchain's own target root has.
  local list
  list=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $roots | grep -v '^ ' | grep ':arm64$' | sort -u |
    grep -vE '^(libc6|libc6-dev|libgcc-s1|gcc-12-base|libstdc\+\+6|libcrypt1|libcrypt-dev|libc-dev-bin|libnsl-dev|libtirpc-dev|linux-libc-dev|rpcsvc-proto|debconf|perl[a-z-]*):')
  (cd "$debs" && apt-get download -qq $list)
  local root="$CACHE/root"
  rm -rf "$root" && mkdir -p "$root"
  for d in "$debs"/*.deb; do dpkg-deb -x "$d" "$root"; done
  cp -a "$root/usr/include/." "$PREFIX/include/"
  # The architecture's own headers (opensslconf.h, curl's) beside the others.
  cp -a "$root/usr/include/aarch64-linux-gnu/." "$PREFIX/include/"
  mkdir -p "$PREFIX/lib"
  cp -a "$root/usr/lib/aarch64-linux-gnu/." "$PREFIX/lib/"
  # Some libraries (zlib's) still live below /lib.
  [ -d "$root/lib/aarch64-linux-gnu" ] && cp -a "$root/lib/aarch64-linux-gnu/." "$PREFIX/lib/"
  # The package files name /usr: point them at the prefix.
  sed -i "s|^prefix=.*|prefix=$PREFIX|; s|^libdir=.*|libdir=$PREFIX/lib|; s|^includedir=.*|includedir=$PREFIX/include|" \
    "$PREFIX"/lib/pkgconfig/*.pc
  touch "$STAMPS/binaries"
}

headers() {
  [ -f "$STAMPS/headers" ] && return 0
  # jni.h only for its types (the same on every Linux target): no JVM runs in the cross build.
  local jdk; jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  mkdir -p "$PREFIX/include/jni"
  cp "$jdk/include/jni.h" "$jdk/include/linux/jni_md.h" "$PREFIX/include/jni/"
  touch "$STAMPS/headers"
}

binaries
headers
say "ready in $PREFIX"
