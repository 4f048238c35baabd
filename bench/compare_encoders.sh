#!/bin/sh
# Encoding speed against lame and shine: one generated WAV (60 s, stereo,
# 44100 Hz, two tones over pink noise) encoded at 128 kbit/s by each encoder in
# one hyperfine run; prints the speed ratios.
#
#   bench/compare_encoders.sh [BUILD_DIR]     (default build/native)
#
# Our encoder is BUILD_DIR/apps/mp3enc when it is built; otherwise
# bench/wav_encode.cpp is compiled against BUILD_DIR/codec/libmp3core.a.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/native}
case $BUILD in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
for tool in hyperfine sox lame shineenc; do
  command -v "$tool" >/dev/null || { echo "compare_encoders: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
WAV=$WORK/input.wav
sox -n -r 44100 -b 16 -c 2 "$WORK/tones.wav" synth 60 sine 220 sine 277 vol 0.3
sox -n -r 44100 -b 16 -c 2 "$WORK/noise.wav" synth 60 pinknoise vol 0.1
sox -m "$WORK/tones.wav" "$WORK/noise.wav" "$WAV"

if [ -x "$BUILD/apps/mp3enc" ]; then
  OURS="$BUILD/apps/mp3enc -q -b 128 $WAV $WORK/ours.mp3"
else
  LIB=$BUILD/codec/libmp3core.a
  [ -f "$LIB" ] || { echo "compare_encoders: no $BUILD/apps/mp3enc and no $LIB: build first" >&2; exit 1; }
  c++ -O2 -std=c++17 -I"$ROOT/codec" "$ROOT/bench/wav_encode.cpp" "$LIB" -o "$WORK/wav_encode"
  OURS="$WORK/wav_encode $WAV $WORK/ours.mp3 128"
fi

hyperfine --warmup 1 --runs 5 --export-json "$WORK/times.json" \
  -n ours "$OURS" \
  -n lame "lame --quiet -b 128 --cbr $WAV $WORK/lame.mp3" \
  -n shine "shineenc -q -b 128 $WAV $WORK/shine.mp3"

python3 - "$WORK/times.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ours = r["ours"]
print("60 s of stereo 44100 Hz at 128 kbit/s, mean wall time:")
for name in ("ours", "lame", "shine"):
    print(f"  {name:6s} {r[name]:7.3f} s  {60.0 / r[name]:6.1f}x real time")
print(f"ours vs lame:  {r['lame'] / ours:5.2f}x the speed (above 1: ours is faster)")
print(f"ours vs shine: {r['shine'] / ours:5.2f}x the speed")
PY
