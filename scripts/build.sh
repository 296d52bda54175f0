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
cmake --build "$build" >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; exit 1; }
