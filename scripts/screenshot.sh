#!/usr/bin/env bash
# Makes the pictures of the main window from the real program: starts it under
# a virtual X server in a folder of its own, drives it with the keyboard only
# (open a sources list of loopback pages, select all, scan, save the proxies)
# and takes a screenshot at each step.
#
#   scripts/screenshot.sh [PROGRAM] [OUTDIR]
#
# PROGRAM defaults to build/release/bin/vexlune, OUTDIR to docs/. The README's
# picture is OUTDIR/main-window.png.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
PROGRAM="$(realpath "${1:-$ROOT/build/release/bin/vexlune}")"
OUT="$(realpath -m "${2:-$ROOT/docs}")"
PAGES=${PAGES:-40}
PER_PAGE=${PER_PAGE:-60}

need=()
for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick python3:python3; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi

WORK="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$OUT" "$WORK/app" "$WORK/farm"
cp "$PROGRAM" "$WORK/app/vexlune"

# A farm of loopback pages with proxy lists, and a sources list of them.
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$WORK/farm" "$PAGES" "$PER_PAGE" "$PORT" "$WORK/loopback.vxs" <<'PY'
import random, sys
farm, pages, per, port, vxs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
rnd = random.Random(7)
lines = ['<?xml version="1.0" encoding="windows-1250"?>', '<vexlune-sources>']
for section in range(4):
    lines.append('\t<section caption="Loopback farm %d">' % (section + 1))
    for page in range(section, pages, 4):
        with open('%s/list%d.html' % (farm, page), 'w') as f:
            f.write('<html><body><table>\n')
            for _ in range(per):
                ip = '%d.%d.%d.%d' % (rnd.randint(1, 223), rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(1, 254))
                f.write('<tr><td>%s</td><td>%d</td></tr>\n' % (ip, rnd.choice([80, 3128, 8080, 8000, 1080])))
            f.write('</table></body></html>\n')
        lines.append('\t\t<url caption="List %d" source="127.0.0.1:%s/list%d.html" checked="1"/>' % (page, port, page))
    lines.append('\t</section>')
lines.append('</vexlune-sources>')
open(vxs, 'w').write('\r\n'.join(lines))
PY
(cd "$WORK/farm" && exec python3 -m http.server "$PORT" --bind 127.0.0.1 >/dev/null 2>&1) &

# No connection probe: the farm is all there is.
printf '%s\r\n' '<?xml version="1.0" encoding="windows-1250"?>' '<vexlune-settings>' \
  $'\t<threads maxCount="4" priority="normal"/>' \
  $'\t<inet timeout="5" retries="3" checkConnection="0">' \
  $'\t\t<proxy use="0" server="" port="" username="" password=""/>' $'\t</inet>' \
  $'\t<proxies getCountries="0"/>' $'\t<view logShow="1"/>' $'\t<other saveUrlToFile="0"/>' \
  > "$WORK/app/settings.xml"
printf '%s' '</vexlune-settings>' >> "$WORK/app/settings.xml"

DISPLAY_NUMBER=$((90 + RANDOM % 100))
Xvfb ":$DISPLAY_NUMBER" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

export ASAN_OPTIONS=detect_leaks=0
"$WORK/app/vexlune" >"$WORK/app.log" 2>&1 &
APP=$!
for _ in $(seq 100); do xdotool search --name "^Vexlune" >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
# The whole screen, less the empty backdrop around the windows.
shot() { import -window root png:- | convert - -trim +repage "$OUT/$1.png"; echo "$OUT/$1.png"; }
key() { xdotool key --delay 60 "$@"; sleep 0.3; }

shot step1-start
key ctrl+o; sleep 1; shot step2-open-dialog
xdotool type --delay 10 "$WORK/loopback.vxs"; key Return; sleep 0.5
key ctrl+a; shot step3-selected
key Return; sleep 0.3; shot step4-scanning
# The farm answers at once: a few seconds see the scan through.
sleep ${SCAN_SECONDS:-6}
shot main-window
key shift+ctrl+s; sleep 1
xdotool type --delay 10 "$WORK/proxies.txt"; key Return; sleep 0.5
shot step5-saved
echo "saved proxies: $(wc -l < "$WORK/proxies.txt" 2>/dev/null || echo none)"
kill $APP 2>/dev/null || true
