#!/usr/bin/env bash
# The signing of ./x dist --sign (tools/sign-programs) against a throw-away certificate
# authority made here with openssl: the signatures verify against that authority and no other,
# a changed byte breaks them, the password is on no command line, a time-stamp address gives a
# time stamp, and the signed programs still start under Wine.
#
# usage: signing_test.sh BUILD_DIR   (the x86_64 build; CTest runs it in the Windows tier)
# Its cases are written to BUILD_DIR/test-results/signing_tests.xml as GoogleTest writes its
# results, the Wine start test's to signed_start_tests.xml, so ./x counts them with the tier.
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$(cd "$1" && pwd)"
BIN="$BUILD/bin"
WORK="$BUILD/signing"
RESULTS="$BUILD/test-results"
PASSWORD="test pass $$"

rm -rf "$WORK"
mkdir -p "$WORK" "$RESULTS"
cd "$BUILD"

# ---- results --------------------------------------------------------------------------------

CASE_NAMES=()
CASE_FAILURES=()

# check NAME COMMAND...: one case, passed when the command succeeds.
check() {
  local name="$1" output
  shift
  if output="$("$@" 2>&1)"; then
    CASE_NAMES+=("$name"); CASE_FAILURES+=("")
    echo "[       OK ] Signing.$name"
  else
    CASE_NAMES+=("$name"); CASE_FAILURES+=("${output:-failed}")
    echo "[  FAILED  ] Signing.$name"
    printf '%s\n' "$output" | sed 's/^/    /'
  fi
}

xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }

write_results() {
  local n=${#CASE_NAMES[@]} failed=0 i
  for i in "${!CASE_NAMES[@]}"; do [ -z "${CASE_FAILURES[$i]}" ] || failed=$((failed + 1)); done
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuites tests=\"$n\" failures=\"$failed\" disabled=\"0\" errors=\"0\" name=\"AllTests\">"
    echo "  <testsuite name=\"Signing\" tests=\"$n\" failures=\"$failed\" disabled=\"0\" errors=\"0\">"
    for i in "${!CASE_NAMES[@]}"; do
      if [ -z "${CASE_FAILURES[$i]}" ]; then
        echo "    <testcase name=\"${CASE_NAMES[$i]}\" status=\"run\" classname=\"Signing\" />"
      else
        echo "    <testcase name=\"${CASE_NAMES[$i]}\" status=\"run\" classname=\"Signing\">"
        echo "      <failure message=\"$(printf '%s' "${CASE_FAILURES[$i]}" | xml_escape)\" />"
        echo "    </testcase>"
      fi
    done
    echo "  </testsuite>"
    echo "</testsuites>"
  } >"$RESULTS/signing_tests.xml"
  [ "$failed" = 0 ]
}

# ---- the throw-away authority ---------------------------------------------------------------

export PKI_DIR="$WORK/pki"
CONFIG="$HERE/test_pki.cnf"

# new_certificate NAME SUBJECT ISSUER EXTENSIONS: a key and certificate NAME.key, NAME.pem,
# valid for a day, issued by ISSUER (NAME itself: self-signed).
new_certificate() {
  local name="$1" subject="$2" issuer="$3" extensions="$4" dir="$PKI_DIR"
  openssl req -new -newkey rsa:2048 -nodes -utf8 -subj "$subject" -keyout "$dir/$name.key" \
    -out "$dir/$name.csr" -config "$CONFIG" 2>&1 || return 1
  if [ "$issuer" = "$name" ]; then
    openssl x509 -req -in "$dir/$name.csr" -key "$dir/$name.key" -days 1 \
      -extfile "$CONFIG" -extensions "$extensions" -out "$dir/$name.pem" 2>&1
  else
    openssl x509 -req -in "$dir/$name.csr" -CA "$dir/$issuer.pem" -CAkey "$dir/$issuer.key" \
      -CAcreateserial -days 1 -extfile "$CONFIG" -extensions "$extensions" \
      -out "$dir/$name.pem" 2>&1
  fi
}

make_authority() {
  mkdir -p "$PKI_DIR" &&
    new_certificate ca "/CN=Signing test authority" ca authority &&
    new_certificate other-ca "/CN=Another authority" other-ca authority &&
    new_certificate signer "/O=ほしかげ堂/CN=ほしかげ堂" ca code_signing &&
    new_certificate tsa "/CN=Signing test time stamps" ca time_stamping &&
    printf '%s\n' "$PASSWORD" >"$PKI_DIR/password" &&
    openssl pkcs12 -export -inkey "$PKI_DIR/signer.key" -in "$PKI_DIR/signer.pem" \
      -certfile "$PKI_DIR/ca.pem" -passout "file:$PKI_DIR/password" -out "$PKI_DIR/signer.pfx"
}

# ---- helpers ----------------------------------------------------------------------------------

PROGRAMS=()
for p in setup.exe placer.exe remover.exe; do [ -f "$BIN/$p" ] && PROGRAMS+=("$p"); done

# osslsigncode behind a spy that logs each command line and whether the password variable
# reached it: neither may hold the password.
SPY="$WORK/spy"
mkdir -p "$SPY"
cat >"$SPY/osslsigncode" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$SPY/command-lines"
env | grep '^PACK_SIGN_PASSWORD=' >>"$SPY/command-lines"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$SPY/osslsigncode"
export PATH="$SPY:$PATH"

# copy_programs FOLDER: fresh unsigned copies of the built programs.
copy_programs() {
  mkdir -p "$1" && for p in "${PROGRAMS[@]}"; do cp "$BIN/$p" "$1/"; done
}

# verifies FILE CA_FILE [ARGS...]: the signature verifies against that authority, SHA-256.
verifies() {
  local file="$1" ca="$2" output
  shift 2
  output="$(osslsigncode verify -CAfile "$ca" "$@" -in "$file" 2>&1)" || { echo "$output"; return 1; }
  grep -Eq 'Message digest algorithm *: SHA256' <<<"$output" || { echo "$output"; echo "not SHA-256"; return 1; }
  printf '%s\n' "$output"
}

fails() { ! "$@"; }

every_program_verifies() {
  local folder="$1" p
  for p in "${PROGRAMS[@]}"; do verifies "$folder/$p" "$PKI_DIR/ca.pem" >/dev/null || { echo "$p does not verify"; return 1; }; done
}

same_as_built() {
  local folder="$1" p
  for p in "${PROGRAMS[@]}"; do cmp "$BIN/$p" "$folder/$p" || return 1; done
}

change_one_byte() {
  python3 - "$1" <<'EOF'
import os, sys
path = sys.argv[1]
with open(path, "r+b") as f:
    f.seek(os.path.getsize(path) // 2)  # inside the program, before the signature
    byte = f.read(1)[0]
    f.seek(-1, os.SEEK_CUR)
    f.write(bytes([byte ^ 0x01]))
EOF
}

timestamp_verifies() {
  # Read whole before it is searched: grep -q stops reading at its match, and the writer cut
  # off then fails the pipeline (pipefail), as it did now and then.
  local output
  output="$(verifies "$1" "$PKI_DIR/ca.pem" -TSA-CAfile "$PKI_DIR/ca.pem")" || { echo "$output"; return 1; }
  grep -q 'Timestamp Server Signature verification: ok' <<<"$output" || { echo "$output"; return 1; }
}

password_on_no_command_line() {
  [ -s "$SPY/command-lines" ] || { echo "osslsigncode never ran"; return 1; }
  ! grep -F -e "$PASSWORD" -e PACK_SIGN_PASSWORD "$SPY/command-lines"
}

# ---- the cases --------------------------------------------------------------------------------

check MakesAThrowAwayAuthority make_authority
if [ -f "$PKI_DIR/signer.pfx" ] && [ ${#PROGRAMS[@]} -gt 0 ]; then
  CERT="$PKI_DIR/signer.pfx"

  copy_programs "$WORK/signed"
  check SignsWithThePasswordFromAFile \
    "$ROOT/tools/sign-programs" "$CERT" "$WORK/signed" --pass-file "$PKI_DIR/password"
  for p in "${PROGRAMS[@]}"; do
    check "VerifiesAgainstTheAuthority_${p%.exe}" verifies "$WORK/signed/$p" "$PKI_DIR/ca.pem"
  done
  check DoesNotVerifyAgainstAnotherAuthority \
    fails verifies "$WORK/signed/placer.exe" "$PKI_DIR/other-ca.pem"

  cp "$WORK/signed/placer.exe" "$WORK/changed.exe"
  change_one_byte "$WORK/changed.exe"
  check AChangedByteBreaksTheSignature fails verifies "$WORK/changed.exe" "$PKI_DIR/ca.pem"

  copy_programs "$WORK/from-environment"
  PACK_SIGN_PASSWORD="$PASSWORD" check SignsWithThePasswordFromTheEnvironment \
    "$ROOT/tools/sign-programs" "$CERT" "$WORK/from-environment"
  check ThoseVerifyToo every_program_verifies "$WORK/from-environment"

  copy_programs "$WORK/wrong-password"
  PACK_SIGN_PASSWORD="wrong" check AWrongPasswordFails fails \
    "$ROOT/tools/sign-programs" "$CERT" "$WORK/wrong-password"
  check AndLeavesTheProgramsAsBuilt same_as_built "$WORK/wrong-password"

  # A time-stamp authority of our own on this machine.
  python3 "$HERE/tsa_server.py" "$CONFIG" >"$WORK/tsa-port" 2>"$WORK/tsa.log" &
  TSA_PID=$!
  for _ in $(seq 100); do [ -s "$WORK/tsa-port" ] && break; sleep 0.1; done
  copy_programs "$WORK/time-stamped"
  check SignsWithATimeStampFromTheGivenAddress \
    "$ROOT/tools/sign-programs" "$CERT" "$WORK/time-stamped" --pass-file "$PKI_DIR/password" \
    --timestamp "http://127.0.0.1:$(cat "$WORK/tsa-port")"
  kill "$TSA_PID" 2>/dev/null
  check TheTimeStampVerifies timestamp_verifies "$WORK/time-stamped/placer.exe"

  check ThePasswordIsOnNoCommandLine password_on_no_command_line
fi

ok=0
write_results || ok=1

# The signed programs started under Wine, by a Windows test program with results of its own.
folder="Z:$(printf '%s' "$WORK/signed" | tr '/' '\\')"
PACK_SIGNED_PROGRAMS="$folder" "$ROOT/tools/wine-run" "$BIN/signed_start_tests.exe" \
  --gtest_output=xml:test-results/signed_start_tests.xml || ok=1
exit $ok
