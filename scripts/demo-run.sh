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
# A scenario with its paths filled in: fill SCENARIO FOLDER OUT (the folder holds tmp and localappdata).
fill() {
  sed -e "s|@TMP@|$(esc "$(win "$2/tmp")\\")|g" -e "s|@LOCALAPPDATA@|$(esc "$(win "$2/localappdata")")|g" \
      -e "s|@DLL@|$(esc "$(win "$build/bin/longreach.dll")")|g" "$1" > "$3"
}
fill demo/session.txt "$demo" "$demo/session.txt"

show() { printf '%s' "${1#"$root"/}"; }
echo "== the stand-in $kind ($(show "$build/bin/$exe")) runs demo/session.txt in $(show "$demo")"
# The driver prints one line for each command (the per-mod ones one for the single mod): each is
# paired with the next command of the script, whose note is printed beside it.
annotate() {
  tr -d '\r' | awk -v session="$1" '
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
}
bash scripts/wine-run.sh "$prefix" "$build/bin/$exe" --script "$(win "$demo/session.txt")" </dev/null |
  annotate "$demo/session.txt"
echo
echo "== the mod's log ($(show "$demo/tmp/brinefold_mods.log"))"
cat "$demo/tmp/brinefold_mods.log"

# The diagnosis: the stand-in client with sampler = 1 and profile = 1, and a dedicated server
# started beside it once its start is done, as a local server shares the client's log; then the
# report of both logs.
diagnosis=$demo/diagnosis
mkdir -p "$diagnosis/tmp" "$diagnosis/localappdata/Quillon/mods/longreach"
printf '[workbench]\r\nlarge_vehicles = 1\r\nsampler = 1\r\nprofile = 1\r\n' \
  > "$diagnosis/localappdata/Quillon/mods/longreach/settings.ini"
fill demo/diagnosis_client.txt "$diagnosis" "$diagnosis/client.txt"
fill demo/diagnosis_server.txt "$diagnosis" "$diagnosis/server.txt"
echo
echo "== the diagnosis: demo/diagnosis_client.txt and demo/diagnosis_server.txt in $(show "$diagnosis")"
bash scripts/wine-run.sh "$prefix" "$build/bin/brinefold64.exe" --script "$(win "$diagnosis/client.txt")" </dev/null \
  >"$diagnosis/client.out" &
client=$!
for _ in $(seq 200); do
  grep -qs "longreach status: cursor limit" "$diagnosis/tmp/brinefold_mods.log" && break
  sleep 0.05
done
# A moment later, as a local server starts from the game: two starts in one second would share
# the sampler's first periods' time.
sleep 2.5
bash scripts/wine-run.sh "$prefix" "$build/bin/server64.exe" --script "$(win "$diagnosis/server.txt")" </dev/null \
  >"$diagnosis/server.out"
wait "$client"
annotate "$diagnosis/client.txt" <"$diagnosis/client.out"
annotate "$diagnosis/server.txt" <"$diagnosis/server.out"
echo
echo "== longreach-report --old brinefold_mods.old.log brinefold_mods.log writes $(show "$diagnosis/report.html")"
bash scripts/wine-run.sh "$prefix" "$build/bin/longreach-report.exe" --old "$(win "$diagnosis/tmp/brinefold_mods.old.log")" \
  --out "$(win "$diagnosis/report.html")" "$(win "$diagnosis/tmp/brinefold_mods.log")" </dev/null | tr -d '\r' | tail -n +2
