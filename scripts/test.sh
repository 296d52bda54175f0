#!/usr/bin/env bash
# Builds everything and runs every test (cross-built tests under Wine, native tests on Linux).
# Arguments go to CTest: scripts/test.sh -R 'check\.' runs the tests whose names match.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=$PWD/build bash scripts/build.sh
# One wineserver for the whole run, and Wine's own service processes and its desktop process started
# before the tests with no output: started by a test instead (the desktop by the first one that opens
# a console), they would inherit CTest's output pipe and hold that test open until they end.
prefix=$PWD/build/wineprefix
export LONGREACH_WINESERVER=1
bash scripts/wine-run.sh "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true  # makes the prefix
bash scripts/wineserver.sh "$prefix" -k 2>/dev/null || true
bash scripts/wineserver.sh "$prefix" -w 2>/dev/null || true
bash scripts/wineserver.sh "$prefix" -p </dev/null >/dev/null 2>&1 || true
bash scripts/wine-run.sh "$prefix" explorer.exe /desktop </dev/null >/dev/null 2>&1 &  # stays until the -k below
bash scripts/wine-run.sh "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true  # starts the services
status=0
ctest --preset default "$@" || status=$?
bash scripts/wineserver.sh "$prefix" -k 2>/dev/null || true
exit $status
