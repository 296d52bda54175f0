#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's own prefix.
# Usage: wine-run.sh PREFIX_DIR PROGRAM [ARGS...]
# The first caller creates the prefix (under a lock) and starts a wineserver that stays a while,
# so that each later process starts quickly.
set -u
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.ready" ]; then
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    touch "$prefix/.ready"
  fi
  flock -u 9
  exec 9>&-
fi
# One wineserver for the whole run (scripts/test.sh starts one for its run; otherwise this one exits
# by itself 30 s after its last client).
if [ -z "${LONGREACH_WINESERVER:-}" ]; then
  bash "$(dirname "$0")/wineserver.sh" "$prefix" -p30 </dev/null >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
