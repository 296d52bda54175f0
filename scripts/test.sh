#!/usr/bin/env bash
# Builds everything and runs every test (cross-built tests under Wine, native tests on Linux).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
mkdir -p build
echo "building (log in build/build.log)"
cmake --build --preset default >build/build.log 2>&1 || { tail -n 60 build/build.log; exit 1; }
status=0
ctest --preset default || status=$?
WINEPREFIX="$PWD/build/wineprefix" wineserver -k 2>/dev/null || true
exit $status
