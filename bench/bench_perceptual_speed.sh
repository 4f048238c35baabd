#!/usr/bin/env bash
# Speed of the perceptual levels against lame -q 7 on one core, side by side
# in one hyperfine run: a whole 60 s stereo 44.1 kHz file (the measuring
# set's rock item, repeated) at 128 kbit/s joint stereo.
#   bench/bench_perceptual_speed.sh [-l "LEVELS"] [-s SETDIR] [-e PSY_ENCODE]
# Prints each level's mean time as a multiple of lame -q 7's (below 1:
# faster than lame -q 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
levels="0 3 5 8 9" set="$root/bench/testset" enc="$root/build/native/bench/psy_encode"
while getopts "l:s:e:" o; do
  case $o in l) levels=$OPTARG ;; s) set=$OPTARG ;; e) enc=$OPTARG ;; *) exit 2 ;; esac
done
[ -x "$enc" ] || { echo "bench_perceptual_speed: no psy_encode at $enc (build the native preset)" >&2; exit 1; }
[ -f "$set/music_race_44s.wav" ] || "$root/bench/make_testset.sh" "$set" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i="$set/music_race_44s.wav"
sox "$i" "$i" "$i" "$i" "$i" "$i" "$work/in.wav"
args=()
for l in $levels; do args+=(-n "q$l" "taskset -c 1 $enc -q $l -b 128 $work/in.wav $work/q$l.mp3"); done
hyperfine -N --warmup 1 --runs 10 --export-json "$work/t.json" "${args[@]}" \
  -n "lame -q 7" "taskset -c 1 lame --quiet -q 7 -b 128 $work/in.wav $work/l7.mp3" >/dev/null
python3 - "$work/t.json" <<'PY'
import json, sys
r = {x["command"]: (x["mean"], x["min"]) for x in json.load(open(sys.argv[1]))["results"]}
base = r["lame -q 7"][0]
print("60 s stereo 44.1 kHz at 128 kbit/s, one core; mean (min) time, and mean as a multiple of lame -q 7's")
for name, (t, m) in r.items():
    print(f"  {name:10s} {t * 1000:8.1f} ms ({m * 1000:7.1f})  {t / base:5.2f}x")
PY
