#!/usr/bin/env bash
# Builds the Debian package from the tree with Debian's own tools
# (dpkg-buildpackage over debian/), in a copy of the tree under build/deb/,
# since dpkg-buildpackage writes the package beside the tree it builds.
#
#   scripts/build-deb.sh      -> build/deb/vexlune_VERSION_ARCH.deb
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="$ROOT/build/deb"
VERSION="$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)"
PROJECT_VERSION="$(sed -n 's/^project(Vexlune VERSION \([^ ]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
if [ "$VERSION" != "$PROJECT_VERSION" ]; then
  echo "debian/changelog says $VERSION, CMakeLists.txt $PROJECT_VERSION" >&2
  exit 1
fi

SRC="$OUT/vexlune-$VERSION"
rm -rf "$SRC"
mkdir -p "$SRC"
# The files git knows, and new ones it does not ignore; no build trees.
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$SRC"

rm -f "$OUT"/vexlune_*.deb "$OUT"/vexlune-dbgsym_*.deb "$OUT"/vexlune_*.buildinfo "$OUT"/vexlune_*.changes
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}"
(cd "$SRC" && dpkg-buildpackage -us -uc -b)
rm -rf "$SRC"
DEB="$(ls "$OUT"/vexlune_"$VERSION"_*.deb)"
echo "$DEB: $(du -k "$DEB" | cut -f1) KiB, installed $(dpkg-deb -f "$DEB" Installed-Size) KiB"
