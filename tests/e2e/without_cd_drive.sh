#!/usr/bin/env bash
# Runs a command (a Windows test under tools/wine-run) in the project's Wine prefix with no
# CD/DVD drive: drive X: is taken out, Wine is restarted so that its mount manager reads the
# drives again, and afterwards the drive is put back the same way. Wine's restart ends every
# program of the prefix, so CTest runs this alone.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
WINE=/usr/lib/wine/wine64

# Ends Wine and starts its server and services again, detached from CTest's output pipe.
restart_wine() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1 </dev/null
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
}

put_drive_back() {
  "$WINE" reg add 'HKLM\Software\Wine\Drives' /v x: /d cdrom /f </dev/null >/dev/null 2>&1
  ln -sfn ../cdrom "$WINEPREFIX/dosdevices/x:"
  restart_wine
}
trap put_drive_back EXIT

"$WINE" reg delete 'HKLM\Software\Wine\Drives' /v x: /f </dev/null >/dev/null 2>&1
rm -f "$WINEPREFIX/dosdevices/x:"
restart_wine
"$@"
