#!/usr/bin/env bash
# Builds libFuzzer targets with clang and runs each for a while.
# usage: fuzz/run.sh [TARGET] [SECONDS] [libFuzzer options...]
#   TARGET: GeoIP, TunnelAnswer, JudgeEcho, ContentDecoder or all (the default)
#   SECONDS: per target, 60 unless given
# A finding fails the run; its input is kept in the output folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_OUT:-$root/build/fuzz}
targets=(GeoIP TunnelAnswer JudgeEcho ContentDecoder)

target=all
if [ $# -gt 0 ] && ! [[ $1 =~ ^[0-9]+$ ]]; then
  target=$1
  shift
fi
seconds=${1:-60}
shift || true
case " ${targets[*]} all " in
  *" $target "*) ;;
  *) echo "fuzz/run.sh: no target \"$target\" (${targets[*]} or all)" >&2; exit 2 ;;
esac

# Debian's clang-14 with libclang-rt-14-dev has the fuzzer's run time.
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

# The units each target reads.
units() {
  case $1 in
    GeoIP) echo "$root/src/core/filters/GeoIP.cpp $root/src/core/filters/MaxMindDB.cpp $root/src/core/filters/MmdbFile.cpp $root/src/core/filters/MmdbData.cpp $root/src/core/filters/CountryDatabase.cpp $root/src/platform/Files.cpp" ;;
    TunnelAnswer) echo "$root/src/core/check/uTunnelAnswer.cpp $root/src/core/check/uVerdictBuilder.cpp $root/src/core/check/uCheckVerdict.cpp $root/src/core/check/uJudge.cpp" ;;
    JudgeEcho) echo "$root/src/core/check/uJudge.cpp" ;;
    ContentDecoder) echo "$root/src/platform/ContentDecoder.cpp" ;;
  esac
}

# The libraries they need besides Qt Core.
libs() {
  case $1 in
    ContentDecoder) pkg-config --libs zlib libbrotlidec ;;
    GeoIP) pkg-config --libs libmaxminddb ;;
  esac
}

# Starting inputs, written once.
seed() {
  local dir=$1
  shift
  local i=0
  for text in "$@"; do
    [ -e "$dir/seed-$i" ] || printf '%b' "$text" > "$dir/seed-$i"
    i=$((i + 1))
  done
}

seeds() {
  local dir=$out/corpus/$1
  mkdir -p "$dir"
  case $1 in
    GeoIP)
      # A cut of the real database's start and its trailer.
      if [ -r /usr/share/GeoIP/GeoIP.dat ] && [ ! -e "$dir/real-head" ]; then
        head -c 4096 /usr/share/GeoIP/GeoIP.dat > "$dir/real-head"
        tail -c 64 /usr/share/GeoIP/GeoIP.dat > "$dir/real-tail"
      fi
      # Small MaxMind DB files: an IPv4 tree with 24-bit records and an IPv6
      # one with 28-bit records, each with two countries.
      [ -e "$dir/mmdb-4" ] || python3 - "$dir" <<'PY'
import struct, sys
def ctl(t, n):
    b = bytes([(t if t <= 7 else 0) << 5 | n]) if n < 29 else bytes([(t if t <= 7 else 0) << 5 | 29]) + bytes([n - 29])
    return b[:1] + (bytes([t - 7]) if t > 7 else b"") + b[1:]
def s(x): return ctl(2, len(x)) + x
def u(v, t=6):
    b = v.to_bytes((v.bit_length() + 7) // 8, "big")
    return ctl(t, len(b)) + b
def m(pairs):
    return ctl(7, len(pairs)) + b"".join(s(k) + v for k, v in pairs)
def rec(code): return m([(b"country", m([(b"iso_code", s(code))]))])
def db(version, size, depth):
    data = rec(b"US") + rec(b"DE")
    nodes = depth + 1
    # a chain of nodes down the 0 branches, then US on the left, DE on the right
    recs = [(i + 1, nodes) for i in range(depth)] + [(nodes + 16, nodes + 16 + len(rec(b"US")))]
    tree = b""
    for l, r in recs:
        if size == 24: tree += l.to_bytes(3, "big") + r.to_bytes(3, "big")
        else: tree += l.to_bytes(3, "big")[0:3] + bytes([(l >> 24) << 4 | (r >> 24)]) + r.to_bytes(3, "big")
    meta = m([(b"binary_format_major_version", u(2, 5)), (b"binary_format_minor_version", u(0, 5)),
              (b"build_epoch", u(1700000000, 9)), (b"database_type", s(b"Fuzz-Country")),
              (b"description", m([(b"en", s(b"Fuzz"))])),
              (b"ip_version", u(version, 5)), (b"languages", ctl(11, 1) + s(b"en")),
              (b"node_count", u(nodes)), (b"record_size", u(size, 5))])
    return tree + bytes(16) + data + b"\xab\xcd\xefMaxMind.com" + meta
open(sys.argv[1] + "/mmdb-4", "wb").write(db(4, 24, 4))
open(sys.argv[1] + "/mmdb-6", "wb").write(db(6, 28, 100))
PY
      ;;
    TunnelAnswer)
      seed "$dir" 'HTTP/1.1 200 Connection established\r\n\r\n' \
        'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\n\n' \
        'HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\n\r\n<html>' 'HTTP/ \n\r\n' ;;
    JudgeEcho)
      seed "$dir" '\x0a\x00\x00\x01REMOTE_ADDR = 5.6.7.8\nHTTP_X_FORWARDED_FOR = 10.0.0.1\ntok123\n' \
        '\x0a\x00\x00\x01{\n  "headers": {"Via": "1.1 p"},\n  "origin": "5.6.7.8"\n}\n' \
        '\x0a\x00\x00\x01GET /?vexlune=tok123 HTTP/1.1\r\nForwarded: for=192.0.2.60\r\n' \
        '\x0a\x00\x00\x01{"args":{"vexlune":"tok123"},"headers":[["Via","1.1 p"]],"origin":"10.0.0.1, 5.6.7.8"}' \
        '\x0a\x00\x00\x01<html><pre>\nHTTP_VIA = p<br>REQUEST_URI = /?vexlune=tok123\nREMOTE_ADDR = 5.6.7.8</pre>' ;;
    ContentDecoder)
      # Whole streams of proxy lines: gzip, zlib and raw deflate.
      [ -e "$dir/seed-0" ] || python3 - "$dir" <<'PY'
import gzip, sys, zlib
d = sys.argv[1]
text = b"1.2.3.4:8080\r\n" * 50
raw = zlib.compressobj(9, zlib.DEFLATED, -15)
raw = raw.compress(text) + raw.flush()
for i, (pick, body) in enumerate([(0, gzip.compress(text)), (1, zlib.compress(text)), (7, raw)]):
    open(f"{d}/seed-{i}", "wb").write(bytes([pick]) + body)
PY
      ;;
  esac
}

run() {
  local name=$1
  shift
  # shellcheck disable=SC2046 # the flags are words
  "$cxx" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII -DQT_NO_CAST_FROM_BYTEARRAY -DQT_USE_QSTRINGBUILDER \
    -I"$root/src" $(pkg-config --cflags Qt6Core) \
    "$here/fuzz_$name.cpp" $(units "$name") \
    $(pkg-config --libs Qt6Core) $(libs "$name") -o "$out/fuzz_$name"
  seeds "$name"
  echo "== fuzz_$name for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=0 "$out/fuzz_$name" -max_total_time="$seconds" -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$out/$name-" "$@" "$out/corpus/$name"
}

mkdir -p "$out"
if [ "$target" = all ]; then
  for name in "${targets[@]}"; do
    run "$name" "$@"
  done
else
  run "$target" "$@"
fi
