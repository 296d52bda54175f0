#!/usr/bin/env bash
# Builds everything and runs the demo: the stand-in game with the mod, a scripted editor session,
# then the mod's log.
# Usage: scripts/demo.sh             (the stand-in client)
#        scripts/demo.sh --server    (the stand-in dedicated server)
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
  ""|--server) ;;
  *) echo "usage: scripts/demo.sh [--server]" >&2; exit 2 ;;
esac
BUILD_DIR=$PWD/build bash scripts/build.sh
status=0
BUILD_DIR=$PWD/build bash scripts/demo-run.sh "$@" || status=$?
# The wineserver that the run started would otherwise stay 30 s.
bash scripts/wineserver.sh "$PWD/build/wineprefix" -k 2>/dev/null || true
exit $status
