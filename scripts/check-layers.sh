#!/usr/bin/env bash
# Lists the folder-to-folder includes under src/ and fails on any that runs
# upward or sideways: each folder may include only folders of a lower rank.
#   platform <- core/{settings,filters,sources,check} <- core/{proxies,history}
#            <- core/{scan,serve} <- core <- gui, cli
# usage: scripts/check-layers.sh [--dot]   (--dot prints the graph for Graphviz)
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {
  case "$1" in
    platform) echo 0 ;;
    core/settings | core/filters | core/sources | core/check) echo 1 ;;
    core/proxies | core/history) echo 2 ;;
    core/scan | core/serve) echo 3 ;;
    core) echo 4 ;;
    gui | cli) echo 5 ;;
    *) echo unknown ;;
  esac
}

edges=$(find . -name '*.h' -o -name '*.cpp' -o -name '*.ui' -o -name '*.in' | sort | while read -r file; do
  from=$(dirname "${file#./}")
  # Includes in code, and the headers a form's custom widgets name.
  sed -n -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' \
         -e 's/.*<header>\([^<]*\)<\/header>.*/\1/p' "$file" | while read -r inc; do
    to=$(dirname "$inc")
    # Same-folder includes, generated forms (ui_*.h) and moc files.
    [ "$to" = "." ] || [ "$to" = "$from" ] && continue
    echo "$from $to ${file#./}"
  done
done)

status=0
if [ "${1:-}" = "--dot" ]; then
  echo "digraph layers {"
  echo "$edges" | awk 'NF { print "  \"" $1 "\" -> \"" $2 "\";" }' | sort -u
  echo "}"
  exit 0
fi
echo "Folder includes:"
echo "$edges" | awk 'NF { n[$1 " -> " $2]++ } END { for (e in n) printf "  %-28s %d\n", e, n[e] }' | sort
while read -r from to file; do
  [ -z "$from" ] && continue
  rf=$(rank "$from"); rt=$(rank "$to")
  if [ "$rf" = unknown ] || [ "$rt" = unknown ]; then
    echo "error: $file: folder $from or $to has no place in the layers" >&2
    status=1
  elif [ "$rt" -ge "$rf" ]; then
    echo "error: $file: $from includes $to, which is not below it" >&2
    status=1
  fi
done <<< "$edges"

# The core and the platform stay free of the window toolkit.
if grep -rlE '#[[:space:]]*include[[:space:]]*<(QtWidgets|QtGui|QWidget|QApplication|QMessageBox|QDialog|QMainWindow|QAction)' platform core; then
  echo "error: the files above include a window header below gui/" >&2
  status=1
fi
# libcurl stays behind the platform's transfer loop and HTTP client.
if grep -rlE '#[[:space:]]*include[[:space:]]*<curl/' core gui cli; then
  echo "error: the files above include libcurl above platform/" >&2
  status=1
fi
[ $status -eq 0 ] && echo "Layers: no include runs upward."
exit $status
