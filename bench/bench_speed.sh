#!/usr/bin/env bash
# Whole-process speed of the reference encoder against lame -q 7 and shine on
# one core, side by side in one hyperfine run: a generated 30 s stereo
# 44.1 kHz music-like WAV (plucked chords, a bass line, pink noise, tremolo)
# at 128 kbit/s.  The reference encoder is the core's own encode loop over
# the WAV (encode_wav); every program is pinned to the same core.  On a
# shared machine one run's ratios move with the load: ROUNDS=N repeats the
# side-by-side run N times and closes with each ratio's median and range
# over the rounds (each round's ratio from the programs' median times, which
# a few preempted runs do not move).
#   [ROUNDS=N] bench/bench_speed.sh [BUILD_DIR]     (default: build/native, 1 round)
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
rounds=${ROUNDS:-1}
for r in $(seq 1 "$rounds"); do
  echo "== 30 s stereo 44.1 kHz at 128 kbit/s, each program on core $core (round $r of $rounds)"
  hyperfine --warmup 2 --runs 10 --export-json "speed$r.json" \
    -n reference "taskset -c $core $enc in.wav o1.mp3 128" \
    -n "lame -q 7" "taskset -c $core lame --quiet -q 7 -b 128 in.wav o2.mp3" \
    -n shine "taskset -c $core shineenc -q -j -b 128 in.wav o3.mp3"
  relative_times "speed$r.json" reference 30 "the reference encoder"
done
[ "$rounds" -gt 1 ] || exit 0
python3 - speed*.json <<'PY'
import json, statistics, sys
ratios = {}
for path in sys.argv[1:]:
    r = {x["command"]: x["median"] for x in json.load(open(path))["results"]}
    for name, t in r.items():
        if name != "reference":
            ratios.setdefault(name, []).append(t / r["reference"])
print(f"\nover {len(sys.argv) - 1} rounds, median time as a multiple of the reference encoder's")
for name, v in ratios.items():
    print(f"  {name:10s} median {statistics.median(v):5.2f}x   range {min(v):5.2f}x .. {max(v):5.2f}x")
PY
