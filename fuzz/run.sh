#!/usr/bin/env bash
# Builds the libFuzzer target of the country reader with clang and runs it.
# usage: fuzz/run.sh [SECONDS] [libFuzzer options...]   (default 60 seconds)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_OUT:-$root/build/fuzz}
seconds=${1:-60}
shift || true
mkdir -p "$out/corpus"
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII -DQT_NO_CAST_FROM_BYTEARRAY -DQT_USE_QSTRINGBUILDER \
  -I"$root/src" $(pkg-config --cflags Qt6Core) \
  "$here/fuzz_GeoIP.cpp" "$root/src/core/filters/GeoIP.cpp" \
  $(pkg-config --libs Qt6Core) -o "$out/fuzz_GeoIP"
# Seeds: a cut of the real database's start and its trailer.
if [ -r /usr/share/GeoIP/GeoIP.dat ] && [ ! -e "$out/corpus/real-head" ]; then
  head -c 4096 /usr/share/GeoIP/GeoIP.dat > "$out/corpus/real-head"
  tail -c 64 /usr/share/GeoIP/GeoIP.dat > "$out/corpus/real-tail"
fi
ASAN_OPTIONS=detect_leaks=0 "$out/fuzz_GeoIP" -max_total_time="$seconds" -max_len=8192 \
  -print_final_stats=1 "$@" "$out/corpus"
