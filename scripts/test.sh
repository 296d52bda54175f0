#!/usr/bin/env bash
# Builds everything and runs every test (cross-built tests under Wine, native tests on Linux).
# Arguments go to CTest (for example -R runtime); without any, every test runs.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=$PWD/build bash scripts/build.sh
prefix=$PWD/build/wineprefix
export LONGREACH_WINESERVER=1
bash scripts/wine-run.sh "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true  # makes the prefix
bash scripts/wineserver.sh "$prefix" -k 2>/dev/null || true
bash scripts/wineserver.sh "$prefix" -w 2>/dev/null || true

# One wineserver for the whole run. Wine's server has died in the middle of a loaded run (a
# segmentation fault), and its clients do not notice: every test after that waited for its
# time-out. So the server runs in the foreground, as the child of a watch that tells this script
# at once when it ends before the run does, and the run is ended then.
server_log=$PWD/build/wineserver.log
run_over=$PWD/build/.wineserver-run-over
rm -f "$run_over"
server_died=
run_pid=
main_pid=$$
end_run() { [ -z "$run_pid" ] || kill -TERM -- "-$run_pid" 2>/dev/null || true; }
trap 'server_died=1; end_run' USR1
trap 'end_run; touch "$run_over"; bash scripts/wineserver.sh "$prefix" -k 2>/dev/null; exit 130' INT TERM
(
  code=0
  bash scripts/wineserver.sh "$prefix" -f -p </dev/null >"$server_log" 2>&1 || code=$?
  if [ ! -e "$run_over" ]; then
    how="exit status $code"
    [ "$code" -le 128 ] || how="killed by signal $((code - 128))"
    echo "test.sh: wineserver died during the test run ($how; prefix $prefix; its output in" \
         "${server_log#"$PWD"/}): ending the run" >&2
    kill -USR1 "$main_pid" 2>/dev/null || true
  fi
) &
watch_pid=$!

# Everything that runs under the server, in a process group of its own (setsid) so that it can be
# ended at once: its first client, Wine's own service processes and its desktop process, then
# CTest with the tests. The services and the desktop start before the tests, with no output:
# started by a test instead (the desktop by the first one that opens a console), they would
# inherit CTest's output pipe and hold that test open until they end. The server takes a moment
# before it answers (-k0 asks only whether it runs), and a client that came before it would start
# a server of its own.
setsid bash -c '
  prefix=$1; shift
  for _ in $(seq 100); do
    bash scripts/wineserver.sh "$prefix" -k0 2>/dev/null &&
      bash scripts/wine-run.sh "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 && break
    sleep 0.1
  done
  bash scripts/wine-run.sh "$prefix" explorer.exe /desktop </dev/null >/dev/null 2>&1 &  # stays until the -k
  bash scripts/wine-run.sh "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true  # starts the services
  exec ctest --preset default "$@"' test.sh "$prefix" "$@" &
run_pid=$!
status=0
wait "$run_pid" || status=$?
# The watch's signal ends the wait early; the run's own end comes after it.
while kill -0 "$run_pid" 2>/dev/null; do wait "$run_pid" || true; done
touch "$run_over"
bash scripts/wineserver.sh "$prefix" -k 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true
rm -f "$run_over"
if [ -n "$server_died" ]; then
  # The Wine processes of this prefix that are left wait for the dead server for ever, those that
  # Wine put into sessions of their own (its services, the desktop process) too: they are ended here.
  kill -KILL -- "-$run_pid" 2>/dev/null || true
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}; pid=${pid%/environ}
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in */wine64 | */wine64-preloader | */wine | */wine-preloader) ;; *) continue ;; esac
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && kill -KILL "$pid" 2>/dev/null || true
  done
  echo "test.sh: the test run FAILED: Wine's server for $prefix died during it" >&2
  exit 1
fi
exit $status
