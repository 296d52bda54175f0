#!/usr/bin/env bash
# Builds everything and runs the benchmarks; each prints ratios against a baseline measured in
# the same run. Every benchmark gets two files to work on: the stand-in client executable and a
# 256 MiB file of random bytes (made once, kept in the build tree).
# Usage: scripts/bench.sh            (build tree: build/)
#        BUILD_DIR=/path scripts/bench.sh
set -eu -o pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-$PWD/build}
BUILD_DIR=$build bash scripts/build.sh

client="$build/bin/brinefold64.exe"
data="$build/bench/random_256mib.bin"
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" != 268435456 ]; then
  mkdir -p "$(dirname "$data")"
  head -c 268435456 /dev/urandom > "$data.tmp" && mv "$data.tmp" "$data"
fi

status=0
log="$build/bench/last_run.txt"
: > "$log"
# Native benchmarks (same portable sources; openssl is a native program).
for bench in "$build"/native/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$client" "$data" | tee -a "$log" || status=1
done
# Windows benchmarks under Wine; Wine sees the Linux file system as drive Z:.
to_windows() { echo "Z:$(realpath "$1" | tr / '\\')"; }
for bench in "$build"/bin/bench_*.exe; do
  [ -f "$bench" ] || continue
  echo "== $(basename "$bench") (under Wine)"
  scripts/wine-run.sh "$build/wineprefix" "$bench" "$(to_windows "$client")" "$(to_windows "$data")" \
    | tee -a "$log" || status=1
done
# Every goal with its verdict, in one place.
echo "== goals"
grep '^goal:' "$log" || echo "(no goal lines)"
exit $status
