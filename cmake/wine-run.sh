#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest.  The prefix lives in the build
# folder (found from the program's path or MP3ENC_WINEPREFIX) and is created
# once, under a lock, so that parallel tests do not race to create it.
set -u
prog=$1
shift
if [ -z "${MP3ENC_WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$prog")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$prog")" && pwd)
  MP3ENC_WINEPREFIX=$dir/wineprefix
fi
export WINEPREFIX=$MP3ENC_WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
case "$prog" in
  *64*|*x86_64*) ;;
esac
if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
wine "$prog" "$@"
rc=$?
exit $rc
