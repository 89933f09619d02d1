#!/bin/sh
# Runs a test under the session bus of dbus-run-session with a fresh, unlocked
# keyring in a throw-away home, so the user's own keyring is never touched.
set -e
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" \
  XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" VEXLUNE_TEST_KEYRING=1
# An empty password would not create the login keyring.
printf '%s' vexlune-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
