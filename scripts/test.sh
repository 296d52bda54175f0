#!/usr/bin/env bash
# Builds everything and runs every test (cross-built tests under Wine, native tests on Linux).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
status=0
ctest --preset default || status=$?
WINEPREFIX="$PWD/build/wineprefix" wineserver -k 2>/dev/null || true
exit $status
