#!/usr/bin/env bash
# SIGTERM ends the program as closing its window does, asking nothing: the table is closed, the
# window's bounds and the history are written, and the program ends with code 0, also while one
# of its boxes waits for an answer.  Usage: sigterm_test.sh BUILD_DIR FIXTURES_DIR
set -euo pipefail
build=$1
fixtures=$2
program="$build/bin/tabulix"
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "sigterm_test: $*" >&2
  [[ -f "$work/err" ]] && sed 's/^/  stderr: /' "$work/err" >&2
  exit 1
}
for f in "$fixtures"/CUSTCDX.*; do cp "$f" "$work/"; done
chmod u+w "$work"/*
export TABULIX_HOME="$work/home" QT_QPA_PLATFORM=offscreen

# Waits up to a minute for `test` to hold.
wait_for() {
  for _ in $(seq 1 600); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}
# Sends SIGTERM and waits up to a minute for the program to end; its exit code.
terminate() {
  kill -TERM "$pid"
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running a minute after SIGTERM"
  local code=0
  wait "$pid" || code=$?
  pid=
  return "$code"
}

# 1. A table shown: its view state is written when it is first opened.
"$program" "$work/CUSTCDX.dbf" 2>"$work/err" >/dev/null &
pid=$!
wait_for 'grep -rqsi --include="*.dbf" CUSTCDX "$work/home"' || fail "the table was never shown"
code=0
terminate || code=$?
[[ $code == 0 ]] || fail "ended with code $code"
grep -q "ended on SIGTERM" "$work/err" || fail "did not say it ended on SIGTERM"
grep -rqs --include="*.ini" "Main.Width=" "$work/home" || fail "the window was not closed (no bounds written)"
grep -rqs --include="*.ini" "History.Files.File0=.*CUSTCDX.dbf" "$work/home" || fail "no history written"

# 2. A box waiting for its answer (a table that is not there) does not hold the program up.
rm -f "$work/err"
"$program" "$work/MISSING.dbf" 2>"$work/err" >/dev/null &
pid=$!
sleep 3
code=0
terminate || code=$?
[[ $code == 0 ]] || fail "with a box open: ended with code $code"
echo "sigterm_test: passed"
