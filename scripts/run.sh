#!/usr/bin/env bash
# Main job: sets up the machine (only what the native build needs), builds
# mp3enc (native preset) and encodes.
#   scripts/run.sh             encodes a built-in sample (8 s of generated
#                              music) into out/ and prints the path of the MP3 file
#   scripts/run.sh ARGS...     runs mp3enc with your arguments as it takes them,
#                              e.g. scripts/run.sh -q 2 in.wav out.mp3 (see
#                              mp3enc --help); relative paths are taken from the
#                              folder you run it in
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh native
cmake --preset native >/dev/null
cmake --build --preset native --target mp3enc >/dev/null
enc=$root/build/native/apps/mp3enc

if [ $# -eq 0 ]; then
  mkdir -p out
  # The sample: four bars of plucked chords (C, A minor, F, G) spread over
  # both channels, with a quiet noise pulse as a beat.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  parts=()
  i=0
  for chord in "C3 G3 E4 C5" "A2 E3 C4 A4" "F2 C3 A3 F4" "G2 D3 B3 G4"; do
    set -- $chord
    sox -n -r 44100 -c 1 -b 16 "$tmp/l$i.wav" synth 2 pluck "$1" pluck "$3" pluck "$4" tremolo 4 30 gain -6
    sox -n -r 44100 -c 1 -b 16 "$tmp/r$i.wav" synth 2 pluck "$2" pluck "$4" pluck "$1" tremolo 6 20 gain -6
    sox -n -r 44100 -c 1 -b 16 "$tmp/b$i.wav" synth 0.06 pinknoise fade 0 0.06 0.05 gain -20 pad 0 0.44 repeat 3
    sox -M "$tmp/l$i.wav" "$tmp/r$i.wav" "$tmp/s$i.wav"
    sox -m "$tmp/s$i.wav" "$tmp/b$i.wav" -c 2 "$tmp/m$i.wav" 2>/dev/null ||
      cp "$tmp/s$i.wav" "$tmp/m$i.wav"
    parts+=("$tmp/m$i.wav")
    i=$((i + 1))
  done
  sox "${parts[@]}" out/sample.wav norm -1
  "$enc" --quiet --title "Built-in sample" --artist "mp3enc" out/sample.wav out/sample.mp3
  echo "$root/out/sample.mp3"
  exit 0
fi

cd "$here"
exec "$enc" "$@"
