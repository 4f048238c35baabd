#!/usr/bin/env bash
# Variable and average bitrate against lame on the measuring set
# (bench/make_testset.sh), in one run: per item the size (kbit/s) and PEAQ
# basic ODG of our -V 0, 2, 4, 9 and --abr 128, 192 beside lame's same
# settings, then per setting the mean ODG and the total size against lame's.
#   bench/bench_vbr.sh [-j JOBS] [-s SETDIR] [-e PSY_ENCODE] [-q LEVEL]
#                      [-S "SETTINGS"] [-r RUNS]
# Defaults: -j 4, the set in bench/testset (made when missing),
# build/native/bench/psy_encode, quality level 3, the settings
# "V0 V2 V4 V9 A128 A192" (-S "V2" for -V 2 alone), one PEAQ run per file.
# PEAQ's input is resampled and dithered to 16 bits at random, so the same
# file scores differently from run to run (the pure-tones item between
# -0.26 and -0.40); -r RUNS grades each file RUNS times and takes the mean.  ODG needs the PEAQ tool
# beside the workspace (../shared/tools/peaq/odg.py or $ODG); items PEAQ
# cannot grade show nan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=4 set="$root/bench/testset" enc="$root/build/native/bench/psy_encode" level=3
settings="V0 V2 V4 V9 A128 A192" runs=1
while getopts "j:s:e:q:S:r:" o; do
  case $o in
    j) jobs=$OPTARG ;; s) set=$OPTARG ;; e) enc=$OPTARG ;; q) level=$OPTARG ;; S) settings=$OPTARG ;; r) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
for s in $settings; do
  case $s in V[0-9] | A[0-9]*) ;; *) echo "bench_vbr: unknown setting $s (V0..V9 or A<kbit/s>)" >&2; exit 2 ;; esac
done
case $runs in '' | *[!0-9]* | 0) echo "bench_vbr: -r takes a count of runs" >&2; exit 2 ;; esac
odg=${ODG:-$root/../../shared/tools/peaq/odg.py}
[ -f "$odg" ] || odg=/work/shared/tools/peaq/odg.py
[ -x "$enc" ] || { echo "bench_vbr: no psy_encode at $enc (build the native preset)" >&2; exit 1; }
[ -d "$set" ] && ls "$set"/*.wav >/dev/null 2>&1 || "$root/bench/make_testset.sh" "$set" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for wav in "$set"/*.wav; do
  for s in $settings; do echo "$wav $s ours"; echo "$wav $s lame"; done
done >"$work/jobs"

run_one() {
  wav=$1 s=$2 who=$3 enc=$4 odg=$5 work=$6 level=$7 runs=$8
  item=$(basename "$wav" .wav)
  out=$work/$item.$s.$who.mp3
  case $s in V*) ours="-V ${s#V}" theirs="-V ${s#V}" ;; A*) ours="--abr ${s#A}" theirs="--abr ${s#A}" ;; esac
  if [ "$who" = ours ]; then "$enc" -q "$level" $ours "$wav" "$out"; else lame --quiet $theirs "$wav" "$out"; fi
  # the mean of the runs' basic ODG (nan when a run gives none)
  v=$(for _ in $(seq "$runs"); do python3 "$odg" "$wav" "$out" 2>/dev/null | sed -n 's/ODG basic \([-+0-9.na]*\).*/\1/p'; done |
    awk -v n="$runs" '/^[-+]?[0-9.]+$/ { s += $1; k++ } END { if (k == n) printf "%.3f", s / k; else print "nan" }')
  echo "$item $s $who $(stat -c %s "$out") $(soxi -D "$wav") ${v:-nan}"
}
export -f run_one
xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" '"$enc $odg $work $level $runs" <"$work/jobs" >"$work/results"

python3 - "$work/results" "$settings" <<'PY'
import sys, math
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
settings = sys.argv[2].split()
size, odg, dur = {}, {}, {}
for item, s, who, b, d, v in rows:
    size[(item, s, who)] = int(b); dur[item] = float(d)
    odg[(item, s, who)] = float(v) if v not in ("nan", "-nan", "") else math.nan
items = sorted(dur)
print("kbit/s and PEAQ basic ODG: ours / lame")
print(f"{'item':22s}" + "".join(f"{s:>26s}" for s in settings))
for it in items:
    line = f"{it:22s}"
    for s in settings:
        k = lambda w: size[(it, s, w)] * 8 / dur[it] / 1000
        line += f"  {k('ours'):5.0f} {odg[(it, s, 'ours')]:5.2f} / {k('lame'):5.0f} {odg[(it, s, 'lame')]:5.2f}"
    print(line)
for s in settings:
    both = [it for it in items if not math.isnan(odg[(it, s, 'ours')]) and not math.isnan(odg[(it, s, 'lame')])]
    mo = sum(odg[(it, s, 'ours')] for it in both) / max(len(both), 1)
    ml = sum(odg[(it, s, 'lame')] for it in both) / max(len(both), 1)
    ratio = sum(size[(it, s, 'ours')] for it in items) / sum(size[(it, s, 'lame')] for it in items)
    print(f"{s:5s} mean ODG ours {mo:+.3f} lame {ml:+.3f} over {len(both)} items; total size ours/lame {ratio:.4f}")
PY
