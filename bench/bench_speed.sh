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
# Generated music is sparse; dense real music costs the reference encoder
# more and lame less, so -i adds a real stereo 44.1 kHz WAV as a second item:
# a FILE is used as it is; a FOLDER (such as the measuring set) gives a 30 s
# item made of its music_race_44s.wav repeated three times.  Each item is
# measured and summarised on its own.
#   [ROUNDS=N] bench/bench_speed.sh [-i FILE|FOLDER] [BUILD_DIR]
#                                   (default: build/native, 1 round, generated item only)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
real=
while getopts i: opt; do
  case $opt in
    i) real=$(realpath "$OPTARG") ;;
    *) echo "usage: bench_speed.sh [-i FILE|FOLDER] [BUILD_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(realpath "${1:-$root/build/native}")
enc=$build/bench/encode_wav
[ -x "$enc" ] || { echo "bench_speed: no encode_wav in $build/bench (build the native preset first)" >&2; exit 1; }
. "$root/bench/bench_util.sh"
need_tools bench_speed hyperfine sox lame shineenc python3 taskset
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

items=(generated)
if [ -n "$real" ]; then
  if [ -d "$real" ]; then
    src=$real/music_race_44s.wav
    [ -f "$src" ] || { echo "bench_speed: no music_race_44s.wav in $real" >&2; exit 1; }
    sox "$src" "$src" "$src" real.wav
  else
    [ -f "$real" ] || { echo "bench_speed: no file $real" >&2; exit 1; }
    cp "$real" real.wav
  fi
  [ "$(soxi -c real.wav)" = 2 ] && [ "$(soxi -r real.wav)" = 44100 ] ||
    { echo "bench_speed: $real is not a stereo 44.1 kHz WAV" >&2; exit 1; }
  items+=(real)
fi
music generated.wav 30 bass

core=$(( $(nproc) - 1 ))
rounds=${ROUNDS:-1}
for item in "${items[@]}"; do
  secs=$(soxi -D "$item.wav")
  whole=$(printf "%.0f" "$secs")
  for r in $(seq 1 "$rounds"); do
    echo "== $item: $whole s stereo 44.1 kHz at 128 kbit/s, each program on core $core (round $r of $rounds)"
    hyperfine --warmup 2 --runs 10 --export-json "speed-$item-$r.json" \
      -n reference "taskset -c $core $enc $item.wav o1.mp3 128" \
      -n "lame -q 7" "taskset -c $core lame --quiet -q 7 -b 128 $item.wav o2.mp3" \
      -n shine "taskset -c $core shineenc -q -j -b 128 $item.wav o3.mp3"
    relative_times "speed-$item-$r.json" reference "$secs" "the reference encoder"
  done
  [ "$rounds" -gt 1 ] || continue
  python3 - "$item" speed-"$item"-*.json <<'PY'
import json, statistics, sys
ratios = {}
for path in sys.argv[2:]:
    r = {x["command"]: x["median"] for x in json.load(open(path))["results"]}
    for name, t in r.items():
        if name != "reference":
            ratios.setdefault(name, []).append(t / r["reference"])
print(f"\n{sys.argv[1]}: over {len(sys.argv) - 2} rounds, median time as a multiple of the reference encoder's")
for name, v in ratios.items():
    print(f"  {name:10s} median {statistics.median(v):5.2f}x   range {min(v):5.2f}x .. {max(v):5.2f}x")
PY
done
