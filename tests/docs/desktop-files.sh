#!/usr/bin/env bash
# The menu entry and the software centre's data: valid, the screenshot they
# name is the one in the tree, and their newest release, the package's and
# the program's version agree.
#   desktop-files.sh SOURCE_DIR VERSION
set -euo pipefail
SRC="$1"
VERSION="$2"
META="$SRC/resources/org.vexlune.Vexlune.metainfo.xml"
fail() { echo "$*" >&2; exit 1; }

appstreamcli validate --no-net "$META"
desktop-file-validate "$SRC/resources/vexlune.desktop"

image="$(sed -n 's|.*<image>https://[^/]*/\(.*\)</image>.*|\1|p' "$META")"
[ -n "$image" ] || fail "the metadata names no screenshot"
[ -f "$SRC/$image" ] || fail "the screenshot $image is not in the tree (scripts/screenshot.sh makes it)"

release="$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$META" | head -n1)"
[ "$release" = "$VERSION" ] || fail "the metadata's newest release is $release, the program's $VERSION"
changelog="$(sed -n '1s/^vexlune (\([^)]*\)).*/\1/p' "$SRC/debian/changelog")"
[ "${changelog%%-*}" = "$VERSION" ] || fail "debian/changelog is at $changelog, the program at $VERSION"
echo "metadata, menu entry and package at $VERSION"
