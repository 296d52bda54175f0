#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's own prefix.
# Usage: wine-run.sh PREFIX_DIR PROGRAM [ARGS...]
# The first caller creates the prefix (under a lock) and starts a wineserver that stays a while,
# so that each later process starts quickly.
set -u
prefix=$1; shift
# Wine's debug channels stay quiet unless LONGREACH_WINEDEBUG names some (for instance +seh,+loaddll).
export WINEPREFIX=$prefix WINEDEBUG=${LONGREACH_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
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
# Under a loaded test run Wine now and then cannot start a process: it cannot map the process's
# shared user data at its fixed address, and wine64 ends with status 1 a few milliseconds after
# its start, before any Windows code ran (seen about once in 3,000 starts, at 8 to 10 ms; the
# quickest Windows program here takes 30 ms). Such a start is made once more.
started=$EPOCHREALTIME
"$wine" "$@"
status=$?
ms=$(( (${EPOCHREALTIME/./} - ${started/./}) / 1000 ))
if [ "$status" = 1 ] && [ "$ms" -lt 20 ]; then
  exec "$wine" "$@"
fi
exit $status
