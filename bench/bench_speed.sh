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
. "$root/bench/bench_util.sh"
need_tools bench_speed hyperfine sox lame shineenc python3 taskset
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

music in.wav 30 bass

core=$(( $(nproc) - 1 ))
echo "== 30 s stereo 44.1 kHz at 128 kbit/s, each program on core $core"
hyperfine --warmup 2 --runs 10 --export-json speed.json \
  -n reference "taskset -c $core $enc in.wav o1.mp3 128" \
  -n "lame -q 7" "taskset -c $core lame --quiet -q 7 -b 128 in.wav o2.mp3" \
  -n shine "taskset -c $core shineenc -q -j -b 128 in.wav o3.mp3"
relative_times speed.json reference 30 "the reference encoder"
