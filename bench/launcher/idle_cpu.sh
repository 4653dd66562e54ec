#!/usr/bin/env bash
# CPU use of the idle launcher with this edition's seven titles installed, beside an idle Wine
# program (Wine's own notepad, a window with no timer) over the same minute, and the Wine server
# that answers both. Every 50 ms the launcher's timer fires and it looks whether the titles'
# registry keys changed (it reads them only then); under Wine each such look, each registry read
# and the timer message itself are requests to the server, so the server's share belongs to the
# launcher's cost as well.
#
# Run by `./x bench launcher`, which builds the win64 programs and provides the Wine prefix
# (WINE, WINEPREFIX) and a display. BENCH_SECONDS changes the length (default 60);
# BENCH_LAUNCHER measures another build of setup.exe (say, one kept from before a change).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build"
SECONDS_MEASURED="${BENCH_SECONDS:-60}"
work="$BUILD/bench/launcher"
rm -rf "$work"
mkdir -p "$work/edition" "$work/titles"
cp "${BENCH_LAUNCHER:-$BUILD/win64/bin/setup.exe}" "$work/edition/setup.exe"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
python3 "$ROOT/tools/titles_reg.py" "$(windows_path "$work/titles")" >"$work/install.reg"
python3 "$ROOT/tools/titles_reg.py" --remove "$(windows_path "$work/titles")" >"$work/remove.reg"

launcher="" idle=""
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  [ -n "$idle" ] && kill "$idle" 2>/dev/null || true
  "$WINE" regedit /S "$work/remove.reg" >/dev/null 2>&1 || true
}
trap cleanup EXIT

"$WINE" regedit /S "$work/install.reg" >/dev/null 2>&1

# utime + stime of a process, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# How often the process blocked: each request to the Wine server is one such wait, so this
# counts the launcher's work independently of how busy the machine is.
waits() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
# The prefix's server works in the prefix or in its socket folder, named after the prefix's
# device and inode.
server_pid() {
  local pid cwd socket
  socket="$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))"
  for pid in $(pgrep -x 'wineserver(64)?' || true); do
    cwd="$(readlink "/proc/$pid/cwd" || true)"
    if [ "$cwd" = "$WINEPREFIX" ] || [ "${cwd##*/}" = "$socket" ]; then
      echo "$pid"
      return 0
    fi
  done
  return 0
}

"$WINE" "$work/edition/setup.exe" >/dev/null 2>&1 &
launcher=$!
"$WINE" notepad >/dev/null 2>&1 &
idle=$!
sleep 5  # both windows up and painted
server="$(server_pid)"
[ -n "$server" ] || { echo "no Wine server for $WINEPREFIX" >&2; exit 1; }

hz="$(getconf CLK_TCK)"
l0="$(ticks "$launcher")" i0="$(ticks "$idle")" s0="$(ticks "$server")"
lw0="$(waits "$launcher")" iw0="$(waits "$idle")"
sleep "$SECONDS_MEASURED"
for pid in "$launcher" "$idle"; do
  [ -d "/proc/$pid" ] || { echo "a measured program ended early" >&2; exit 1; }
done
l1="$(ticks "$launcher")" i1="$(ticks "$idle")" s1="$(ticks "$server")"
lw1="$(waits "$launcher")" iw1="$(waits "$idle")"

per_second() { awk -v n="$1" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.0f", n / s }'; }
percent() { awk -v t="$1" -v hz="$hz" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.3f", 100 * t / hz / s }'; }
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "CPU use over ${SECONDS_MEASURED} s (percent of one core; clock ticks of 1/${hz} s):"
printf '  %-44s %8s %%  (%d ticks, %s waits/s)\n' "launcher, idle, 7 titles installed" \
  "$(percent $((l1 - l0)))" $((l1 - l0)) "$(per_second $((lw1 - lw0)))"
printf '  %-44s %8s %%  (%d ticks, %s waits/s)\n' "idle Wine program (notepad)" \
  "$(percent $((i1 - i0)))" $((i1 - i0)) "$(per_second $((iw1 - iw0)))"
printf '  %-44s %8s %%  (%d ticks)\n' "Wine server (answers both)" "$(percent $((s1 - s0)))" $((s1 - s0))
printf '  %-44s %8s %%\n' "launcher + server - idle program" \
  "$(percent $(( (l1 - l0) + (s1 - s0) - (i1 - i0) )))"
