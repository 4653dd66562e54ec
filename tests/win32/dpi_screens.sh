#!/usr/bin/env bash
# Runs dpi_tests at each screen scale in turn (96, 144 and 192 DPI unless DPIs are given), by
# setting LogPixels in the Wine prefix's registry, which each new Wine program reads when it
# starts; puts the prefix's own value back afterwards, whatever happens, since the other tests
# share the prefix.
#   dpi_screens.sh WINE-RUN DPI_TESTS_EXE RESULTS_DIR [DPI...]
set -u
wine_run="$1" tests="$2" results="$3"
shift 3
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(96 144 192)
key='HKCU\Control Panel\Desktop'

# The prefix's value as it is now ("" when it has none).
before="$("$wine_run" reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' |
  sed -n 's/.*LogPixels[[:space:]]*REG_DWORD[[:space:]]*\(0x[0-9a-fA-F]*\).*/\1/p')"
restore() {
  if [ -n "$before" ]; then
    "$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1
  else
    "$wine_run" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT

status=0
for dpi in "${dpis[@]}"; do
  echo "== at $dpi DPI"
  "$wine_run" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  PACK_EXPECTED_DPI="$dpi" "$wine_run" "$tests" \
    --gtest_output="xml:$results/dpi_tests-$dpi.xml" || status=1
done
exit $status
