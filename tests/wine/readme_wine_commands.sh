#!/usr/bin/env bash
# The README's commands for players on Linux, run as they are written there, with what Debian 12's
# package wine64 installs (no `wine` or `winepath` on the PATH): in a home folder of the test's own
# (~/path/to/ holds the stand-in client, longreach-check.exe and longreach.dll) and with the build
# tree's Wine prefix for the player's. Each command is first looked up in the README, so that the
# README shows none that this test does not run; then what the README says of its result is
# checked: the check's answer, the Linux path of a Windows path, the game started with the console
# hidden, and where the log and the settings land in the prefix.
# Usage: readme_wine_commands.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
readme=$2/README.md
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
shown() { grep -qxF -- "    $1" "$readme" || fail "the README shows no command line: $1"; }

[ -x /usr/lib/wine/wine64 ] || { echo "FAILED: /usr/lib/wine/wine64 is missing (Debian's package wine64)"; exit 1; }

home=$(mktemp -d "$build/readme-wine-XXXXXX")
export HOME=$home WINEPREFIX=$build/wineprefix WINEDEBUG=-all
mkdir -p ~/path/to
cp "$build/bin/brinefold64.exe" "$build/bin/longreach-check.exe" "$build/bin/longreach.dll" ~/path/to/

# The profile folders of the prefix's user, which the game run below writes into; what was there
# before is put back at the end.
users=$WINEPREFIX/drive_c/users
user=$(cd "$users" && ls -d */ | grep -v '^Public/$' | head -n 1)
user=${user%/}
[ -n "$user" ] || { echo "FAILED: no user folder in $users"; exit 1; }
temp=$users/$user/Temp
settings=$users/$user/AppData/Local/Quillon/mods/longreach/settings.ini
saved=$home/saved
mkdir -p "$saved"
for f in "$temp/brinefold_mods.log" "$temp/brinefold_mods.old.log"; do
  [ -e "$f" ] && mv "$f" "$saved/"
done
quillon_was_there=0
[ -e "$users/$user/AppData/Local/Quillon" ] && quillon_was_there=1
restore() {
  rm -f "$temp/brinefold_mods.log" "$temp/brinefold_mods.old.log"
  for f in "$saved"/*.log; do [ -e "$f" ] && mv "$f" "$temp/"; done
  [ "$quillon_was_there" = 1 ] || rm -rf "$users/$user/AppData/Local/Quillon"
  rm -rf "$home"
}
trap restore EXIT

# The check of a game executable, given Linux paths.
command='/usr/lib/wine/wine64 ~/path/to/longreach-check.exe ~/path/to/brinefold64.exe'
shown "$command"
out=$(eval "$command" </dev/null 2>&1 | tr -d '\r')
first=$(printf '%s\n' "$out" | head -n 1)
windows_game="Z:${home//\//\\}\\path\\to\\brinefold64.exe"
[ "$first" = "Checking $windows_game as the client (by its file name)." ] || fail "$command printed:"$'\n'"$out"
printf '%s\n' "$out" | grep -qxF '  This file is that executable: the mod will start on it.' ||
  fail "$command does not find the build:"$'\n'"$out"

# A Windows path of the prefix's drive C: as a Linux path.
command="/usr/lib/wine/wine64 winepath -u 'C:\\Games\\Brinefold\\brinefold64.exe'"
shown "$command"
out=$(eval "$command" </dev/null 2>&1 | tr -d '\r')
[ "$out" = "$WINEPREFIX/dosdevices/c:/Games/Brinefold/brinefold64.exe" ] || fail "$command printed: $out"

# The game started with the console hidden; the stand-in reads its scenario from standard input.
# TMP set in the Linux environment moves nothing: Wine sets it from the prefix's profile.
command='BF_HIDE_CONSOLE=1 /usr/lib/wine/wine64 ~/path/to/brinefold64.exe'
shown "$command"
dll="Z:${home//\//\\}\\path\\to\\longreach.dll"
scenario="load $dll
wait-start
wait-log longreach status: cursor limit|longreach status: off|longreach status: failed
shutdown
unload"
out=$(export TMP=$home/elsewhere; eval "$command" <<<"$scenario" 2>&1 | tr -d '\r')
expected=$'load longreach ok\nstatus longreach 0 running\nwait-log ok\nshutdown longreach 0\nunload longreach'
[ "$out" = "$expected" ] || fail "$command with the scenario printed:"$'\n'"$out"
hidden=$(BF_HIDE_CONSOLE=1 /usr/lib/wine/wine64 cmd /c echo %BF_HIDE_CONSOLE% </dev/null 2>&1 | tr -d '\r')
[ "$hidden" = 1 ] || fail "BF_HIDE_CONSOLE does not reach a Windows program: $hidden"

# The log and the settings where the README's table puts them, and the log found by the command.
command="find <prefix>/drive_c/users -name 'brinefold_mods*.log'"
shown "$command"
# (The tests' own folders in the prefix's Temp hold logs of their own as well.)
found=$(eval "${command//<prefix>/\$WINEPREFIX}")
grep -qxF -- "$temp/brinefold_mods.log" <<<"$found" || fail "$command does not find $temp/brinefold_mods.log"
grep -q '\[longreach\] loaded (game at ' "$temp/brinefold_mods.log" 2>/dev/null ||
  fail "the log in the prefix has no start of longreach"
[ -f "$settings" ] || fail "no settings file at $settings"
for row in '| the log and the old log | `<prefix>/drive_c/users/<user>/Temp/brinefold_mods.log`, `brinefold_mods.old.log` |' \
           '| the settings | `<prefix>/drive_c/users/<user>/AppData/Local/Quillon/mods/longreach/settings.ini` |'; do
  grep -qF -- "$row" "$readme" || fail "the README's table has no row: $row"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures of the README's Wine commands or their results differ"
  exit 1
fi
echo "the README's Wine commands work as it says"
