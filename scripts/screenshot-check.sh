#!/usr/bin/env bash
# Pictures of checking from the window: the real program under a virtual X
# server, over real proxies on loopback (microsocks for SOCKS5, tinyproxy for
# HTTP and CONNECT, ports where nothing listens) and a judge of its own, driven
# with the keyboard only: open a sources list that names the proxies' list,
# scan it (checking follows the scan), filter the working ones, search, open
# the save dialog and the settings.
#
#   scripts/screenshot-check.sh [PROGRAM] [OUTDIR]
#
# PROGRAM defaults to build/release/bin/vexlune, OUTDIR to docs/check/.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PROGRAM="$(realpath "${1:-$ROOT/build/release/bin/vexlune}")"
OUT="$(realpath -m "${2:-$ROOT/docs/check}")"

need=()
for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick python3:python3 microsocks:microsocks \
  tinyproxy:tinyproxy-bin; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

WORK="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$OUT" "$WORK/app"
cp "$PROGRAM" "$WORK/app/vexlune"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The judge: echoes each request as NAME = value lines.
JUDGE=$(free_port)
python3 - "$JUDGE" <<'PY' &
import http.server, sys
class Echo(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        lines = ["REMOTE_ADDR = %s" % self.client_address[0], "REQUEST_METHOD = GET",
                 "REQUEST_URI = %s" % self.path]
        for k, v in self.headers.items():
            lines.append("HTTP_%s = %s" % (k.upper().replace("-", "_"), v))
        body = ("\n".join(lines) + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Echo).serve_forever()
PY

SOCKS=$(free_port)
microsocks -i 127.0.0.1 -p "$SOCKS" >/dev/null 2>&1 &
HTTP=$(free_port)
printf 'Port %s\nListen 127.0.0.1\nAllow 127.0.0.1\nMaxClients 50\nLogLevel Critical\n' "$HTTP" \
  > "$WORK/tinyproxy.conf"
tinyproxy -d -c "$WORK/tinyproxy.conf" >/dev/null 2>&1 &

# The list the scan reads: the two proxies and ports where nothing listens.
{
  echo "127.0.0.1:$SOCKS"
  echo "127.0.0.1:$HTTP"
  for _ in $(seq 12); do echo "127.0.0.1:$(free_port)"; done
} > "$WORK/proxies-list.txt"
printf '%s\r\n' '<?xml version="1.0" encoding="windows-1250"?>' '<vexlune-sources>' \
  $'\t<section caption="Loopback">' \
  $'\t\t<file caption="Proxies" source="'"$WORK/proxies-list.txt"$'" checked="1"/>' \
  $'\t</section>' '</vexlune-sources>' > "$WORK/loopback.vxs"

# No connection probe; the judge above; checking follows each scan.
printf '%s\r\n' '<?xml version="1.0" encoding="windows-1250"?>' '<vexlune-settings>' \
  $'\t<threads maxCount="4" priority="normal"/>' \
  $'\t<inet timeout="5" retries="3" checkConnection="0">' \
  $'\t\t<proxy use="0" server="" port="" username="" password=""/>' $'\t</inet>' \
  $'\t<proxies getCountries="0"/>' $'\t<view logShow="1"/>' $'\t<other saveUrlToFile="0"/>' \
  $'\t<check judge="http://127.0.0.1:'"$JUDGE"$'/" timeoutMs="3000" connectTimeoutMs="2000" afterScan="1"/>' \
  > "$WORK/app/settings.xml"
printf '%s' '</vexlune-settings>' >> "$WORK/app/settings.xml"

DISPLAY_NUMBER=$((90 + RANDOM % 100))
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME="$WORK/config"
"$WORK/app/vexlune" >"$WORK/app.log" 2>&1 &
APP=$!
for _ in $(seq 100); do xdotool search --name "^Vexlune" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
WIN=$(xdotool search --name "^Vexlune v" | head -1)
xdotool windowsize "$WIN" 1180 560 windowmove "$WIN" 20 20; sleep 0.5
shot() { import -window root png:- | convert - -trim +repage "$OUT/$1.png"; echo "$OUT/$1.png"; }
key() { xdotool key --delay 60 "$@"; sleep 0.4; }

shot check1-start
key ctrl+o; sleep 1
xdotool type --delay 10 "$WORK/loopback.vxs"; key Return; sleep 0.5
key ctrl+a; key Return
# The scan reads one file; the check that follows waits out the time-outs.
sleep ${CHECK_SECONDS:-8}
shot check2-checked
# The filter bar: Show (Alt+W) Working, then a search (Ctrl+Shift+F).
key alt+w; key Down; sleep 0.5
shot check3-working
key ctrl+shift+f; xdotool type --delay 40 "$SOCKS"; sleep 0.6
shot check4-search
key ctrl+a; key BackSpace; sleep 0.4
# The save dialog under a filter says so and offers the formats.
key shift+ctrl+s; sleep 1
shot check5-save-dialog
key Escape; sleep 0.4
key ctrl+p; sleep 1
shot check6-settings
key Escape; sleep 0.4
echo "log: $(tail -3 "$WORK/app.log" 2>/dev/null)"
kill $APP 2>/dev/null || true
