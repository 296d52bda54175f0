#!/usr/bin/env bash
# Runs the demo on a build tree that is already built: demo/session.txt in the stand-in client (or,
# with --server, the dedicated server) with longreach.dll, each result line with its note, then
# the mod's log. scripts/demo.sh builds first and then calls this.
# Usage: scripts/demo-run.sh [--server]
#        BUILD_DIR=/path DEMO_DIR=/path scripts/demo-run.sh [--server]
set -eu
cd "$(dirname "$0")/.."
root=$PWD
exe=brinefold64.exe; kind="client"; name=demo
case "${1:-}" in
  "") ;;
  --server) exe=server64.exe; kind="dedicated server"; name=demo-server ;;
  *) echo "usage: scripts/demo.sh [--server]" >&2; exit 2 ;;
esac
build=${BUILD_DIR:-$root/build}
demo=${DEMO_DIR:-$build/$name}
prefix=$build/wineprefix
rm -rf "$demo"; mkdir -p "$demo/tmp" "$demo/localappdata"
win() { bash scripts/wine-run.sh "$prefix" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# Windows paths hold backslashes, which sed would read in a replacement.
esc() { printf '%s' "$1" | sed 's/[\\&|]/\\&/g'; }
sed -e "s|@TMP@|$(esc "$(win "$demo/tmp")\\")|g" -e "s|@LOCALAPPDATA@|$(esc "$(win "$demo/localappdata")")|g" \
    -e "s|@DLL@|$(esc "$(win "$build/bin/longreach.dll")")|g" demo/session.txt > "$demo/session.txt"

show() { printf '%s' "${1#"$root"/}"; }
echo "== the stand-in $kind ($(show "$build/bin/$exe")) runs demo/session.txt in $(show "$demo")"
# The driver prints one line for each command (the per-mod ones one for the single mod): each is
# paired with the next command of the script, whose note is printed beside it.
bash scripts/wine-run.sh "$prefix" "$build/bin/$exe" --script "$(win "$demo/session.txt")" </dev/null |
  tr -d '\r' | awk -v session="$demo/session.txt" '
    function next_command(   line, at) {
      while ((getline line < session) > 0) {
        if (line ~ /^## /) { printf "\n%s\n", substr(line, 4); continue }
        if (line ~ /^[ \t]*(#|$)/) continue
        at = match(line, /[ \t]#/)
        note = at ? line : ""
        sub(/^[^#]*[ \t]#[ \t]*/, "", note)
        return 1
      }
      note = ""
      return 0
    }
    {
      next_command()
      if (note == "") print; else printf "%-44s  %s\n", $0, note
    }'
echo
echo "== the mod's log ($(show "$demo/tmp/brinefold_mods.log"))"
cat "$demo/tmp/brinefold_mods.log"
