#!/bin/sh
# Runs a test under the session bus of dbus-run-session in a throw-away home,
# so the user's own keyring is never touched: with a fresh, unlocked keyring,
# or with --no-keyring a bus where the keyring could only be started on demand.
set -e
keyring=yes
if [ "$1" = --no-keyring ]; then
  keyring=no
  shift
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
if [ $keyring = yes ]; then
  export VEXLUNE_TEST_KEYRING=1
  # An empty password would not create the login keyring.
  printf '%s' vexlune-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
else
  export VEXLUNE_TEST_BUS=1
fi
"$@"
