#!/usr/bin/env bash
# Encodes the same generated inputs with the native mp3enc and the Windows
# mp3enc.exe (under Wine) and requires byte-identical MP3 files: WAV files
# with several settings, and FLAC, Ogg Vorbis, Ogg Opus and MP3 files named
# with non-Latin characters (the Windows build writes such names too).
#   wine_identical.sh WINE_RUN --native BIN... --win EXE...
# The first existing binary of each list is used.  Exits 77 (skipped) when
# either build is missing or the two were built from different sources
# (their --version digests differ), so a stale build never fails the test.
set -u
wine_run=$1
shift
natives=() wins=() list=
for a in "$@"; do
  case "$a" in
    --native) list=n ;;
    --win) list=w ;;
    *) if [ "$list" = n ]; then natives+=("$a"); else wins+=("$a"); fi ;;
  esac
done
native= win=
for b in "${natives[@]}"; do [ -x "$b" ] && { native=$b; break; }; done
for b in "${wins[@]}"; do [ -f "$b" ] && { win=$b; break; }; done
if [ -z "$native" ] || [ -z "$win" ]; then
  echo "skipped: need both builds (native: ${native:-none of ${natives[*]}}; windows: ${win:-none of ${wins[*]}})"
  exit 77
fi
native=$(realpath "$native") win=$(realpath "$win") wine_run=$(realpath "$wine_run")
for tool in sox ffmpeg wine; do
  command -v $tool >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

vn=$("$native" --version | tr -d '\r')
vw=$("$wine_run" "$win" --version 2>/dev/null | tr -d '\r')
if [ -z "$vn" ] || [ "$vn" != "$vw" ]; then
  echo "skipped: the builds differ in their sources: native '$vn', windows '${vw:-no answer}'"
  exit 77
fi

sox -n -r 44100 -c 2 -b 16 st.wav synth 4 pluck C4 pluck E4 pluck G4 tremolo 3 40 gain -4 || exit 1
sox -n -r 48000 -c 1 -b 24 mo.wav synth 2 pluck A3 pluck C#4 gain -3 || exit 1
fail=0
check() {  # name, input, options...
  local name=$1 in=$2
  shift 2
  local w="w-$name Ωμέγα 終.mp3"
  "$native" --quiet "$@" "$in" "n-$name.mp3" || { echo "FAIL $name: native exit $?"; fail=1; return; }
  "$wine_run" "$win" --quiet "$@" "$in" "$w" || { echo "FAIL $name: windows exit $?"; fail=1; return; }
  if cmp -s "n-$name.mp3" "$w"; then
    echo "ok   $name ($(stat -c %s "n-$name.mp3") bytes)"
  else
    echo "FAIL $name: the files differ: $(cmp "n-$name.mp3" "$w" | head -n 1)"
    fail=1
  fi
}
check joint st.wav -b 128 --title "T" --artist "A"
check vbr st.wav --vbr -b 160
check stereo st.wav -m s -b 320
check mono mo.wav -b 64
# The mixdown at a bitrate that keeps the source's rate: below 64 kbit/s one
# channel is coded at a lower rate, and the resampler's float results differ
# between the native build (Debian's libsoxr) and the Windows build's own.
check mixdown st.wav -m m -b 64

# The decoders' float samples must agree bit for bit between the builds.
src="Café 日本"
ffmpeg -nostdin -v error -i st.wav -c:a flac "$src.flac" &&
  ffmpeg -nostdin -v error -i st.wav -c:a libvorbis -q:a 4 "$src.ogg" &&
  ffmpeg -nostdin -v error -i mo.wav -c:a libopus -b:a 64k "$src.opus" &&
  "$native" --quiet -b 160 st.wav "$src.mp3" || exit 1
for ext in flac ogg opus mp3; do check "$ext" "$src.$ext" -b 128; done
# --decode: the same WAV file.
"$native" --quiet --decode "$src.mp3" n-dec.wav && "$wine_run" "$win" --quiet --decode "$src.mp3" "w-dec 終.wav" &&
  cmp -s n-dec.wav "w-dec 終.wav" && echo "ok   decode" || { echo "FAIL decode: the WAV files differ or a build failed"; fail=1; }

# A message names a file as it was given.
msg=$("$wine_run" "$win" "Ещё нет.wav" x.mp3 2>&1 | tr -d '\r')
case "$msg" in
  *"Ещё нет.wav: cannot open"*) echo "ok   message naming a missing input" ;;
  *) echo "FAIL message naming a missing input: $msg"; fail=1 ;;
esac
exit $fail
