#!/usr/bin/env bash
# regsvr32 and regsvr32 /u of VntMP3EncDMO.dll in a fresh Wine prefix, with
# the registry checked after each.
#   run_registration.sh WINE_RUN PREFIX REGSVR32 DLL CHECK_EXE
set -u
wine_run=$1 prefix=$2 regsvr32=$3 dll=$4 check=$5

rm -rf "$prefix" "$prefix.lock"
export MP3ENC_WINEPREFIX=$prefix WINEPREFIX=$prefix WINEDEBUG=-all
fail() { echo "server_registration: $*" >&2; wineserver -w 2>/dev/null; exit 1; }

# The first program run creates the prefix.
"$wine_run" "$check" --gtest_list_tests >/dev/null || fail "cannot run $check in $prefix"
dllw=$(winepath -w "$dll") || fail "winepath failed"

# A stale subkey under the encoder's class key: registration replaces the
# whole key (ForceRemove), so the check finds only what the script writes.
reg="${regsvr32%\\*}\\reg.exe"
"$wine_run" "$reg" add 'HKCR\CLSID\{EC9D6E04-F446-4166-BAF0-A53894B8EF3F}\Stale' /ve /d stale /f >/dev/null ||
  fail "cannot write the stale key"
"$wine_run" "$regsvr32" /s "$dllw" || fail "regsvr32 $dllw failed"
# Registering again changes nothing.
"$wine_run" "$regsvr32" /s "$dllw" || fail "second regsvr32 $dllw failed"
"$wine_run" "$check" --gtest_filter='Registered.*' || fail "registry after regsvr32"
"$wine_run" "$regsvr32" /s /u "$dllw" || fail "regsvr32 /u $dllw failed"
"$wine_run" "$check" --gtest_filter='Unregistered.*' || fail "registry after regsvr32 /u"
wineserver -w 2>/dev/null
rm -rf "$prefix" "$prefix.lock"
exit 0
