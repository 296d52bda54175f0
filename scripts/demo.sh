#!/usr/bin/env bash
# Builds everything and runs the demo: the stand-in game with the mod, a scripted editor session,
# then the mod's log.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=$PWD/build bash scripts/build.sh
bash scripts/wine-run.sh "$PWD/build/wineprefix" cmd /c exit 0 >/dev/null 2>&1 || true
demo=build/demo
rm -rf "$demo"; mkdir -p "$demo/tmp" "$demo/localappdata"
win() { bash scripts/wine-run.sh "$PWD/build/wineprefix" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
tmpw=$(win "$PWD/$demo/tmp"); lad=$(win "$PWD/$demo/localappdata"); dll=$(win "$PWD/build/bin/longreach.dll")
script=$demo/session.txt
# Windows paths hold backslashes, which sed would read in a replacement.
esc() { printf '%s' "$1" | sed 's/[\\&|]/\\&/g'; }
sed -e "s|@TMP@|$(esc "$tmpw")|g" -e "s|@LOCALAPPDATA@|$(esc "$lad")|g" -e "s|@DLL@|$(esc "$dll")|g" \
  demo/session.txt > "$script"
echo "== stand-in game session (build/bin/brinefold64.exe --script demo/session.txt)"
bash scripts/wine-run.sh "$PWD/build/wineprefix" build/bin/brinefold64.exe --script "$(win "$PWD/$script")" | tr -d '\r'
echo
echo "== the mod's log ($demo/tmp/brinefold_mods.log)"
cat "$demo/tmp/brinefold_mods.log"
WINEPREFIX="$PWD/build/wineprefix" wineserver -k 2>/dev/null || true
