#!/usr/bin/env bash
# Runs a windowed test program under Wine on a virtual X display, in a Wine
# prefix of its own with the crash dialog turned off (a crash must fail the
# test, not wait for a click), and no window left to a window manager.  Everything in the prefix runs on the one
# display: its desktop process must not outlive the display.
#   run_gui.sh WINE_RUN PREFIX PROGRAM [ARGS...]
set -u
if [ "${1:-}" = --inner ]; then
  shift
  wine_run=$1
  shift
  "$wine_run" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # No window manager runs on the display: windows that Wine leaves to one
  # wait two seconds for it each time they are hidden.
  "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  "$wine_run" "$@"
  rc=$?
  wineserver -w
  exit $rc
fi
wine_run=$1 prefix=$2
shift 2
export MP3ENC_WINEPREFIX=$prefix WINEPREFIX=$prefix
exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inner "$wine_run" "$@"
