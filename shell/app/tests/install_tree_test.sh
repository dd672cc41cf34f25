#!/usr/bin/env bash
# The installed program works from its prefix alone: `cmake --install` into a temporary prefix,
# then the installed tabulix answers --help and --version without a display, makes nothing of the
# build folder (no run path into it, no library loaded from it) and draws its window on a demo
# table made by the installed tabulix-demo; the desktop entry, icon, man pages, manual and the
# server's configuration and unit are in their places.
#   install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_tree_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tabulix bin/zorvan-server lib/tabulix/tabulix lib/tabulix/zorvan-server lib/tabulix/tabulix-demo \
         lib/tabulix/libTRV60.so lib/tabulix/libZorvanSQL60.so lib/tabulix/libKelmora.so lib/tabulix/libZorvanCrypt.so \
         lib/tabulix/libFTS32.so share/applications/tabulix.desktop share/icons/hicolor/scalable/apps/tabulix.svg \
         share/man/man1/tabulix.1 share/man/man1/zorvan-server.1 etc/zorvan-server/zorvan-server.conf \
         lib/systemd/system/zorvan-server.service; do
  [[ -e "$prefix/$f" ]] || fail "$f was not installed"
done
if [[ -d "$(dirname "$0")/../../../docs/manual" ]]; then
  [[ -f "$prefix/share/tabulix/manual/index.md" ]] || fail "the manual was not installed"
fi
grep -q '^MimeType=.*application/x-dbf' "$prefix/share/applications/tabulix.desktop" || fail "desktop entry without the DBF type"
grep -q "^ExecStart=$prefix/lib/tabulix/zorvan-server --config $prefix/etc/zorvan-server/zorvan-server.conf" \
  "$prefix/lib/systemd/system/zorvan-server.service" || fail "the unit does not start the installed server"

# No run path leads into the build folder.
for f in "$prefix"/lib/tabulix/*; do
  if readelf -d "$f" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$f has a run path into the build folder"; fi
done

# --help and --version need no display.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tabulix" --help)
[[ "$help" == Usage:\ tabulix* ]] || fail "--help printed: $help"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tabulix" --version)
[[ "$version" =~ ^Tabulix\ PRO\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $version"
# An unknown option is refused with the usage and code 2; no window is started.
set +e
bogus=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/tabulix" --bogus 2>&1 >/dev/null)
code=$?
set -e
[[ $code == 2 && "$bogus" == "tabulix: unknown option --bogus"* && "$bogus" == *"Usage: tabulix"* ]] ||
  fail "--bogus ended with $code and printed: $bogus"

# The window, drawn from the prefix; every object the loader maps is the prefix's or the system's.
home="$prefix/home"
mkdir -p "$home/demo"
TABULIX_HOME="$home" "$prefix/lib/tabulix/tabulix-demo" "$home/demo/CUSTOMER.DBF" >/dev/null
TABULIX_HOME="$home" QT_QPA_PLATFORM=offscreen TABULIX_SCREENSHOT="$prefix/window.png" LD_DEBUG=files \
  LD_DEBUG_OUTPUT="$prefix/loader" timeout 120 "$prefix/bin/tabulix" "$home/demo/CUSTOMER.DBF" >/dev/null
[[ -s "$prefix/window.png" ]] || fail "the installed program drew no window"
if grep -h "file=" "$prefix"/loader.* | grep -q "$build"; then
  grep -h "file=" "$prefix"/loader.* | grep "$build" | head -3 >&2
  fail "the installed program loaded a file of the build folder"
fi
grep -h "file=.*libTRV60.so" "$prefix"/loader.* | grep -q "$prefix/lib/tabulix/libTRV60.so" || fail "libTRV60.so not loaded from the prefix"
echo "install_tree_test: passed"
