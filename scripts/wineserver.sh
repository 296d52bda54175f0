#!/usr/bin/env bash
# Runs Wine's server for a prefix: Debian's wine64 package keeps it in /usr/lib/wine, off the PATH.
# Usage: wineserver.sh PREFIX_DIR ARGS...   (for example -p to start one that stays, -k to end it)
set -u
prefix=$1; shift
server=$(command -v wineserver || true)
[ -n "$server" ] || server=/usr/lib/wine/wineserver
WINEPREFIX=$prefix exec "$server" "$@"
