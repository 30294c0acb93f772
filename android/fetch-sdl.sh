#!/usr/bin/env bash
# Fetches SDL's pinned release (its C sources and its Java side, android-project/, which Debian's
# source package leaves out) on the developer's machine, checks it against the published SHA-256
# and unpacks it into android/third_party/SDL2-<version>. Our tree keeps none of SDL's code.
#
#   android/fetch-sdl.sh
set -euo pipefail
VERSION=2.26.5
SHA256=ad8fea3da1be64c83c45b1d363a6b4ba8fd60f5bde3b23ec73855709ec5eabf7
URL="https://github.com/libsdl-org/SDL/releases/download/release-$VERSION/SDL2-$VERSION.tar.gz"
HERE=$(cd "$(dirname "$0")" && pwd)
OUT="$HERE/third_party"
DIR="$OUT/SDL2-$VERSION"
[ -f "$DIR/.checked" ] && { echo "fetch-sdl: SDL $VERSION is in $DIR"; exit 0; }
mkdir -p "$OUT"
TAR="$OUT/SDL2-$VERSION.tar.gz"
if [ ! -f "$TAR" ]; then
  echo "fetch-sdl: downloading $URL"
  curl -fL --retry 3 -o "$TAR.part" "$URL"
  mv "$TAR.part" "$TAR"
fi
if ! echo "$SHA256  $TAR" | sha256sum -c --status; then
  echo "fetch-sdl: $TAR does not have the published SHA-256 $SHA256; removed" >&2
  rm -f "$TAR"
  exit 1
fi
rm -rf "$DIR"
tar -xzf "$TAR" -C "$OUT"
[ -f "$DIR/android-project/app/src/main/java/org/libsdl/app/SDLActivity.java" ] ||
  { echo "fetch-sdl: the release holds no android-project/" >&2; exit 1; }
touch "$DIR/.checked"
echo "fetch-sdl: SDL $VERSION is in $DIR"
