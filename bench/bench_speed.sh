#!/usr/bin/env bash
# Whole-process speed of the reference encoder against lame -q 7 and shine on
# one core, side by side in one hyperfine run: a generated 30 s stereo
# 44.1 kHz music-like WAV (plucked chords, a bass line, pink noise, tremolo)
# at 128 kbit/s.  The reference encoder is the core's own encode loop over
# the WAV (encode_wav); every program is pinned to the same core.
#   bench/bench_speed.sh [BUILD_DIR]     (default: build/native)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/native}")
enc=$build/bench/encode_wav
[ -x "$enc" ] || { echo "bench_speed: no encode_wav in $build/bench (build the native preset first)" >&2; exit 1; }
for t in hyperfine sox lame shineenc python3 taskset; do
  command -v $t >/dev/null || { echo "bench_speed: $t is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -n -r 44100 -c 1 -b 16 l.wav synth 30 pluck C3 pluck E4 pluck G4 pinknoise tremolo 3 40 gain -10
sox -n -r 44100 -c 1 -b 16 r.wav synth 30 pluck G3 pluck C4 pluck E5 pinknoise tremolo 5 30 gain -10
sox -n -r 44100 -c 1 -b 16 bass.wav synth 30 square 55-110 tremolo 2 80 gain -18
sox -m l.wav bass.wav l2.wav
sox -m r.wav bass.wav r2.wav
sox -M l2.wav r2.wav in.wav
rm -f l.wav r.wav bass.wav l2.wav r2.wav

core=$(( $(nproc) - 1 ))
echo "== 30 s stereo 44.1 kHz at 128 kbit/s, each program on core $core"
hyperfine --warmup 2 --runs 10 --export-json speed.json \
  -n reference "taskset -c $core $enc in.wav o1.mp3 128" \
  -n "lame -q 7" "taskset -c $core lame --quiet -q 7 -b 128 in.wav o2.mp3" \
  -n shine "taskset -c $core shineenc -q -j -b 128 in.wav o3.mp3"
python3 - <<'PY'
import json
r = {x["command"]: x["mean"] for x in json.load(open("speed.json"))["results"]}
base = r["reference"]
print("\nmean time, and as a multiple of the reference encoder's (above 1: slower)")
for name, t in r.items():
    print(f"  {name:10s} {t * 1000:8.1f} ms  {t / base:6.2f}x   ({30 / t:6.1f}x real time)")
PY
