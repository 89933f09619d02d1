#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run Vexlune.
# Idempotent: does nothing when all packages are already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # icons: the fallback icon theme, and SVG for the program picture
  adwaita-icon-theme libqt6svg6
  # the statistics window's charts; Debian's package leaves out the OpenGL
  # module's CMake files that its own CMake files ask for
  qt6-charts-dev libqt6opengl6-dev
  # translations: lupdate and lrelease, the CMake functions that run them, and
  # Qt's own texts (its dialogs' buttons) in the users' languages
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev libsecret-1-dev libsodium-dev libpcre2-dev
  # content decoding of downloads
  zlib1g-dev libbrotli-dev
  # country databases in the MaxMind DB format
  libmaxminddb-dev
  # the history file
  libsqlite3-dev
  # the rotating local proxy's event loop (header-only)
  libasio-dev
  # run time: the country database used when none lies beside the program
  geoip-database
  # tests only
  libgeoip-dev tinyproxy-bin openssl
  # mmdblookup, the reference the MaxMind DB reader's answers are compared with
  mmdb-bin
  # real proxy servers the checker's tests start as their own children
  squid dante-server microsocks
  dbus dbus-daemon gnome-keyring libsecret-tools
  curl fonts-dejavu-core
  # tests: a client that sends other programs through the rotating proxy
  proxychains4
  # tests: the JavaScript engine that evaluates the PAC files written
  nodejs
  # benchmarks: the balancer the rotating proxy is measured against
  haproxy
  # tests: another program holding the history file
  sqlite3
  # fuzz targets: clang with libFuzzer's run time
  clang-14 libclang-rt-14-dev
  # the manual pages, from Markdown; the completion's tests run bash-completion
  pandoc bash-completion
  # the Debian package (make deb) and its checks (make test-deb): lintian, the
  # AppStream and menu entry validators, and a clean Debian 12 root to install into
  debhelper dpkg-dev lintian appstream desktop-file-utils debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
