#!/bin/sh
# Runs a test program inside a private session bus with an unlocked desktop
# keyring (gnome-keyring's Secret Service) in a scratch home folder.
#
# Only the test program writes to this script's output (through fds 3 and 4):
# the bus and the keyring daemons it starts may outlive the test by a moment,
# and a daemon holding the caller's output open would keep the test runner
# waiting for it.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" 2>/dev/null || true' EXIT INT TERM
HOME="$tmp/home"
XDG_RUNTIME_DIR="$tmp/run"
XDG_DATA_HOME="$tmp/home/.local/share"
TABULIX_HOME="$tmp/tabulix"
TABULIX_KEYRING_TEST=1
export HOME XDG_RUNTIME_DIR XDG_DATA_HOME TABULIX_HOME TABULIX_KEYRING_TEST
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec 3>&1 4>&2
dbus-run-session -- sh -c '
  printf "%s" keyring-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 3>&- 4>&- &&
  "$@" >&3 2>&4' sh "$@" >/dev/null 2>&1 </dev/null
