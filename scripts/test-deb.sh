#!/usr/bin/env bash
# Checks the Debian package that `make deb` built: lintian, the AppStream
# metadata and the menu entry as installed, then installs it into a clean
# Debian 12 root as a user would (apt, with what it recommends), starts both
# programs there, removes it and checks that it left nothing in /usr.
#
#   scripts/test-deb.sh [PACKAGE.deb]
#
# Needs root (the clean root is a chroot). The root is made once by
# debootstrap from the Debian mirror and kept as build/deb/bookworm.tar.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "test-deb installs into a chroot: run it as root (sudo make test-deb)" >&2
  exit 1
fi
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DEB="$(realpath "${1:-$(ls "$ROOT"/build/deb/vexlune_*.deb | grep -v dbgsym | head -n1)}")"
MIRROR="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
CACHE="$ROOT/build/deb/bookworm.tar"
WORK="$(mktemp -d "$ROOT/build/deb/test.XXXXXX")"
CHROOT="$WORK/root"

cleanup() {
  for m in "$CHROOT/proc" "$CHROOT/dev/pts"; do
    if mountpoint -q "$m"; then umount -l "$m"; fi
  done
  # Never into a mount that is still there (the host's /dev/pts).
  rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT

echo "== $(basename "$DEB"): $(du -k "$DEB" | cut -f1) KiB, installed $(dpkg-deb -f "$DEB" Installed-Size) KiB"

echo "== lintian"
# Errors fail; the rest is printed, for the record.
lintian --fail-on error --display-info --pedantic "$DEB"

echo "== the installed AppStream metadata and menu entry"
dpkg-deb -x "$DEB" "$WORK/unpacked"
appstreamcli validate --no-net "$WORK"/unpacked/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$WORK"/unpacked/usr/share/applications/vexlune.desktop
# The metadata's newest release is this package's version.
VERSION="$(dpkg-deb -f "$DEB" Version)"
grep -q "<release version=\"${VERSION%%-*}\"" "$WORK"/unpacked/usr/share/metainfo/*.metainfo.xml ||
  { echo "the metadata has no release $VERSION" >&2; exit 1; }

echo "== a clean Debian 12 root"
if [ ! -s "$CACHE" ]; then
  debootstrap --variant=minbase bookworm "$WORK/bootstrap" "$MIRROR" > "$WORK/debootstrap.log" ||
    { tail -20 "$WORK/debootstrap.log"; exit 1; }
  tar -C "$WORK/bootstrap" -cf "$CACHE.part" . && mv "$CACHE.part" "$CACHE"
  rm -rf "$WORK/bootstrap"
fi
mkdir "$CHROOT"
tar -C "$CHROOT" -xf "$CACHE"
cp /etc/resolv.conf "$CHROOT/etc/resolv.conf"
mount -t proc proc "$CHROOT/proc"
mount --bind /dev/pts "$CHROOT/dev/pts"
# No services start in a chroot.
printf '#!/bin/sh\nexit 101\n' > "$CHROOT/usr/sbin/policy-rc.d"
chmod +x "$CHROOT/usr/sbin/policy-rc.d"
in_root() { chroot "$CHROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -q > "$WORK/update.log" || { cat "$WORK/update.log"; exit 1; }
in_root useradd --create-home user
in_root install -d -o user -g user -m 700 /tmp/runtime-user
list_usr() { (cd "$CHROOT" && find usr -xdev | LC_ALL=C sort); }
list_usr > "$WORK/usr-before"
in_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort > "$WORK/packages-before"

echo "== install"
cp "$DEB" "$CHROOT/tmp/"
in_root apt-get install -y -q "/tmp/$(basename "$DEB")" > "$WORK/install.log" ||
  { tail -30 "$WORK/install.log"; exit 1; }
grep -E "^(The following NEW|[0-9]+ upgraded)" "$WORK/install.log" || true

echo "== the programs"
as_user() { chroot --userspec=user:user "$CHROOT" env -i PATH=/usr/bin:/bin HOME=/home/user \
              QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime-user "$@"; }
as_user vexlune-cli --version
as_user vexlune --version
printf 'see 10.1.2.3:8080 and 10.4.5.6:3128\n' | as_user vexlune-cli extract - | tee "$WORK/extract"
[ "$(wc -l < "$WORK/extract")" -eq 2 ]
# The window starts and stays up until it is ended; its files go to the
# user's data directory.
set +e
as_user timeout 5 vexlune > "$WORK/window.log" 2>&1
code=$?
set -e
[ "$code" -eq 124 ] || { cat "$WORK/window.log"; echo "the window ended with $code before it was ended" >&2; exit 1; }
[ -f "$CHROOT/home/user/.local/share/Vexlune/settings.xml" ] ||
  { echo "the window kept no settings in ~/.local/share/Vexlune" >&2; exit 1; }
echo "the window ran for 5 s"
# Root may write /usr/bin, yet the program keeps its files in its data
# directory there too.
in_root env HOME=/root vexlune-cli filters rewrite
[ -f "$CHROOT/root/.local/share/Vexlune/filters.xml" ] && [ ! -e "$CHROOT/usr/bin/filters.xml" ] ||
  { echo "run by root, the program wrote its files elsewhere than ~/.local/share/Vexlune" >&2; exit 1; }
for f in /usr/share/man/man1/vexlune.1.gz /usr/share/man/man1/vexlune-cli.1.gz \
         /usr/share/bash-completion/completions/vexlune-cli /usr/share/applications/vexlune.desktop \
         /usr/share/metainfo/org.vexlune.Vexlune.metainfo.xml /usr/share/icons/hicolor/scalable/apps/vexlune.svg; do
  [ -e "$CHROOT$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

echo "== remove"
in_root apt-get purge -y -q --autoremove vexlune > "$WORK/purge.log" ||
  { tail -30 "$WORK/purge.log"; exit 1; }
if in_root dpkg-query -W -f='${db:Status-Abbrev}' vexlune 2>/dev/null | grep -q '^.[^n]'; then
  echo "vexlune is still known to dpkg" >&2
  exit 1
fi
# What the removal left of the package's dependencies (apt keeps those that
# other packages recommend) belongs to packages still installed; nothing
# new in /usr may belong to none.
list_usr > "$WORK/usr-after"
comm -13 "$WORK/usr-before" "$WORK/usr-after" > "$WORK/usr-new"
cat "$CHROOT"/var/lib/dpkg/info/*.list | sed 's|^/||' | LC_ALL=C sort -u > "$WORK/owned"
# A folder that a kept package's own scripts make (ca-certificates makes
# /usr/local/share/ca-certificates) is theirs too.
comm -23 "$WORK/usr-new" "$WORK/owned" | while read -r p; do
  grep -qs -- "/$p" "$CHROOT"/var/lib/dpkg/info/*.postinst || echo "$p"
done > "$WORK/orphans"
in_root dpkg-query -W -f='${Package}\n' | LC_ALL=C sort > "$WORK/packages-after"
echo "kept by apt: $(comm -13 "$WORK/packages-before" "$WORK/packages-after" | tr '\n' ' ')"
if [ -s "$WORK/orphans" ]; then
  echo "left in /usr after removal, owned by no package:" >&2
  cat "$WORK/orphans" >&2
  exit 1
fi
echo "new in /usr: $(wc -l < "$WORK/usr-new") paths, all of them those packages'"
dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ {print substr($6, 3)}' | while read -r f; do
  [ ! -e "$CHROOT/$f" ] || { echo "left after removal: /$f" >&2; exit 1; }
done
echo "== the package installed, ran and left nothing in /usr"
