#!/usr/bin/env bash
# Measures from outside how the main window answers while a scan of slow
# sources stops, while the window closes during such a scan, and while the
# connection probe waits on a slow server. Runs the real program under a
# virtual X server and times, with xdotool, how long the window takes to show
# or hide its log window after Ctrl+L: a window that waited in a handler would
# answer only after the wait.
#
#   bench/window_stop.sh [PROGRAM]   (default build/release/bin/vexlune)
#
# With VEXLUNE_BENCH_SMOKE set (the tests' smoke run) each answer is asked
# once, and a missing tool skips the run (exit 77).
set -euo pipefail
SMOKE="${VEXLUNE_BENCH_SMOKE:+1}"

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PROGRAM="$(realpath "${1:-$ROOT/build/release/bin/vexlune}")"
for tool in Xvfb:xvfb xdotool:xdotool python3:python3; do
  command -v "${tool%%:*}" >/dev/null || { echo "needs ${tool##*:}" >&2; [ -n "$SMOKE" ] && exit 77; exit 1; }
done

WORK="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/app"
cp "$PROGRAM" "$WORK/app/vexlune"

# Pages that answer after a minute: every worker stays busy until stopped.
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$PORT" <<'PY' &
import http.server, socketserver, sys, time
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self): time.sleep(60)
    do_HEAD = do_GET
    def log_message(self, *a): pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
Server(("127.0.0.1", int(sys.argv[1])), Slow).serve_forever()
PY
{
  printf '%s\r\n' '<?xml version="1.0" encoding="windows-1250"?>' '<vexlune-sources>'
  for i in $(seq 20); do printf '\t<url caption="Slow %d" source="127.0.0.1:%s/p%d" checked="1"/>\r\n' "$i" "$PORT" "$i"; done
  printf '%s' '</vexlune-sources>'
} > "$WORK/slow.vxs"

settings() { # checkConnection
  printf '%s\r\n' '<?xml version="1.0" encoding="windows-1250"?>' '<vexlune-settings>' \
    $'\t<threads maxCount="10" priority="normal"/>' \
    "$(printf '\t<inet timeout="10" retries="0" checkConnection="%s">' "$1")" \
    $'\t\t<proxy use="0" server="" port="" username="" password=""/>' $'\t</inet>' \
    $'\t<proxies getCountries="0"/>' $'\t<view logShow="1"/>' $'\t<other saveUrlToFile="0"/>' \
    > "$WORK/app/settings.xml"
  printf '%s' '</vexlune-settings>' >> "$WORK/app/settings.xml"
}

# The server picks a free display and says which.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$WORK/display")"
# The program shows its windows there, whatever the caller's platform.
unset QT_QPA_PLATFORM
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

now_ms() { date +%s%3N; }
key() { xdotool key --delay 40 "$@"; }
log_shown() { xdotool search --onlyvisible --name '^Log' >/dev/null 2>&1; }
# Ctrl+L and the time until the log window changed; 99999 when it never did.
toggle_ms() {
  local before after start
  log_shown && before=1 || before=0
  start=$(now_ms)
  key ctrl+l
  for _ in $(seq 2000); do
    log_shown && after=1 || after=0
    [ "$after" != "$before" ] && { echo $(( $(now_ms) - start )); return; }
    sleep 0.005
  done
  echo 99999
}
# The slowest of N answers in a row (one in a smoke run).
worst_of() {
  local worst=0 t
  for _ in $(seq "${SMOKE:-$1}"); do t=$(toggle_ms); [ "$t" -gt "$worst" ] && worst=$t; done
  echo "$worst"
}
start_app() {
  VEXLUNE_TEST_PROBE_URL="http://127.0.0.1:$PORT/probe" ASAN_OPTIONS=detect_leaks=0 \
    "$WORK/app/vexlune" >"$WORK/app.log" 2>&1 &
  APP=$!
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^Vexlune' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1
  key ctrl+o; sleep 1
  xdotool type --delay 5 "$WORK/slow.vxs"; key Return; sleep 0.8
}
scanning() { key Return; sleep 1.5; } # the sources view has the keyboard: scan selected
stop() { key alt+c Up Return; }       # the Scan menu's last command
# SHOTS=DIR keeps a picture of each stage, to see what was measured.
shot() { [ -n "${SHOTS:-}" ] && mkdir -p "$SHOTS" && import -window root "$SHOTS/$1.png" || true; }
row() { printf '%-52s %8s ms\n' "$1" "$2"; }

settings 0
start_app
key ctrl+a
row "log window toggle, idle (worst of 6)" "$(worst_of 6)"
scanning
shot scanning
row "log window toggle, 10 workers waiting (worst of 6)" "$(worst_of 6)"
stop
row "log window toggle right after Stop" "$(toggle_ms)"
shot stopped
row "log window toggle after that (worst of 4)" "$(worst_of 4)"
kill $APP; wait $APP 2>/dev/null || true

settings 0
start_app
key ctrl+a
scanning
t0=$(now_ms)
key alt+x; sleep 0.3
shot exit-question
# The exit question has the keyboard: OK.
key Return
gone=99999
for _ in $(seq 3000); do
  if ! kill -0 $APP 2>/dev/null; then gone=$(( $(now_ms) - t0 )); break; fi
  sleep 0.005
done
row "Exit during the scan, OK: program ended after" "$gone"
wait $APP 2>/dev/null || true

settings 1
start_app
key ctrl+a
key Return; sleep 0.5 # the probe waits on a page that answers after a minute
shot probing
row "log window toggle while the probe waits (worst of 6)" "$(worst_of 6)"
kill $APP; wait $APP 2>/dev/null || true
