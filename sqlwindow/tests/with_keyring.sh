#!/bin/sh
# Runs a test program inside a private session bus with an unlocked desktop
# keyring (gnome-keyring's Secret Service) in a scratch home folder.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
HOME="$tmp/home"
XDG_RUNTIME_DIR="$tmp/run"
XDG_DATA_HOME="$tmp/home/.local/share"
TABULIX_HOME="$tmp/tabulix"
TABULIX_KEYRING_TEST=1
export HOME XDG_RUNTIME_DIR XDG_DATA_HOME TABULIX_HOME TABULIX_KEYRING_TEST
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c 'printf "%s" keyring-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' sh "$@"
