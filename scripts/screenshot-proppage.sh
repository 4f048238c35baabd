#!/usr/bin/env bash
# Saves a screenshot of the encoder's property page inside the platform's
# property frame, shown by Wine on a virtual X display.
#   scripts/screenshot-proppage.sh [BUILD_DIR] [OUTPUT.png]
# BUILD_DIR is a win32 or win64 build folder with proppage_frame built
# (default build/win32); the PNG goes to OUTPUT.png (default
# BUILD_DIR/proppage.png).  Needs xvfb-run, Wine and ImageMagick's import
# (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win32}" && pwd)
out=${2:-$build/proppage.png}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
exe=$build/bin/proppage_frame.exe
if [ ! -f "$exe" ]; then
  echo "screenshot-proppage: $exe not found; build it first (cmake --build $build --target proppage_frame)" >&2
  exit 1
fi
for tool in xvfb-run import wine; do
  command -v "$tool" >/dev/null || { echo "screenshot-proppage: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

if [ "${SCREENSHOT_INNER:-}" != 1 ]; then
  export MP3ENC_WINEPREFIX=$build/wineprefix-gui WINEPREFIX=$build/wineprefix-gui SCREENSHOT_INNER=1
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$build" "$out"
fi

wine_run=$root/cmake/wine-run.sh
"$wine_run" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
handshake=$(mktemp -d)
trap 'rm -rf "$handshake"' EXIT
"$wine_run" "$exe" "Z:${handshake//\//\\}" &
frame=$!
for _ in $(seq 300); do
  [ -f "$handshake/ready" ] && break
  kill -0 "$frame" 2>/dev/null || break
  sleep 0.1
done
if [ ! -f "$handshake/ready" ]; then
  echo "screenshot-proppage: the property frame did not appear" >&2
  touch "$handshake/done"
  wait "$frame" || true
  exit 1
fi
# The frame alone: the screen's black is trimmed away (a black border first,
# so that trimming starts from black on every side).
import -window root "$out"
convert "$out" -bordercolor black -border 1 -trim +repage "$out"
touch "$handshake/done"
wait "$frame"
wineserver -w
echo "screenshot-proppage: wrote $out"
