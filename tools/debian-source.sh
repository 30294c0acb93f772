#!/usr/bin/env bash
# Fetches one Debian source package through a private apt configuration and unpacks it, once:
#
#   tools/debian-source.sh <cache dir> <source package>     prints the unpacked source folder
#
# <cache>/apt           deb-src entries for the same Debian archives the machine installs from, with
#                       their own index; the machine's own sources and lists stay untouched, and no
#                       root is needed
# <cache>/src/<pkg>     what `apt-get source` unpacked (the Debian patches applied)
# <cache>/stamps/apt    the source index is read once per cache
#
# Needs dpkg-dev (dpkg-source), xz-utils and debian-archive-keyring. Progress goes to stderr, the
# folder alone to stdout. Remove the cache folder to start over.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: tools/debian-source.sh <cache dir> <source package>" >&2; exit 2; }
CACHE=$(mkdir -p "$1" && cd "$1" && pwd)
PKG=$2
APT="$CACHE/apt"
STAMPS="$CACHE/stamps"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/none" "$CACHE/src" "$STAMPS"

say() { echo "debian source: $*" >&2; }

APT_OPTS=(-o "Dir::Etc::SourceList=$APT/sources.list" -o "Dir::Etc::SourceParts=$APT/none"
  -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache" -o "APT::Sandbox::User=$(id -un)"
  -o "Debug::NoLocking=1" -qq)

if [ ! -f "$STAMPS/apt" ]; then
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  # The archives the machine already uses for Debian packages, as source entries.
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    grep -i debian | sort -u |
    while read -r uri release component; do
      echo "deb-src [signed-by=$keyring] $uri $release $component"
    done >"$APT/sources.list"
  if [ ! -s "$APT/sources.list" ]; then
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main" >"$APT/sources.list"
  fi
  say "source index from: $(awk '{print $3, $4}' "$APT/sources.list" | paste -sd, -)"
  apt-get "${APT_OPTS[@]}" update >&2
  touch "$STAMPS/apt"
fi

dir="$CACHE/src/$PKG"
if [ ! -f "$dir/.fetched" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  say "fetching the $PKG source package"
  (cd "$dir" && apt-get "${APT_OPTS[@]}" source "$PKG" >/dev/null)
  touch "$dir/.fetched"
fi
find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
