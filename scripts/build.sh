#!/usr/bin/env bash
# The one build step of demo.sh, test.sh and bench.sh: installs the Debian packages that are
# missing, configures the preset and builds everything. The build's output goes to build.log in
# the build tree and is shown when the build fails.
# Usage: scripts/build.sh            (build tree: build/)
#        BUILD_DIR=/path scripts/build.sh
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-$PWD/build}
cmake --preset default -B "$build" >/dev/null
echo "building (log in ${build#"$PWD"/}/build.log)"

# Ninja numbers its steps ("[N/M] ..."; M shrinks when a step finds that the ones after it have
# nothing to do); a line at each tenth of the way (on a terminal one line, rewritten at each step),
# so that the minutes of a first build do not pass in silence. A first build takes about a minute
# on 15 cores; a build with nothing to do prints no line. The native tests' own build logs into
# its folder (the root CMakeLists.txt), so its numbers do not mix with these.
progress() {
  local line step steps percent=100 tenth=-1 on_terminal=0 shown=0 stopped=0
  [ -t 1 ] && on_terminal=1
  while IFS= read -r line; do
    [[ $line == "ninja: build stopped"* ]] && stopped=1
    # (CMake's own check of the build files, before the build, counts steps of its own.)
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*) ]] || continue
    [[ ${BASH_REMATCH[3]} == Re-* ]] && continue
    step=${BASH_REMATCH[1]} steps=${BASH_REMATCH[2]} percent=$(( BASH_REMATCH[1] * 100 / BASH_REMATCH[2] ))
    if (( on_terminal )); then
      printf '\rbuilding: %3d%% (%d of %d steps)' "$percent" "$step" "$steps"
      shown=1
    elif (( step * 10 / steps > tenth )); then
      tenth=$(( step * 10 / steps ))
      echo "building: $percent% ($step of $steps steps)"
    fi
  done
  if (( shown )); then echo; fi
  if (( percent < 100 && !stopped )); then echo "building: done (the other steps had nothing to do)"; fi
}
set -o pipefail
cmake --build "$build" 2>&1 | tee "$build/build.log" | progress || { tail -n 60 "$build/build.log"; exit 1; }
