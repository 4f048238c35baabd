#!/usr/bin/env bash
# Perceptual quality of the encoder's levels against lame (default and -q 7)
# and shine on the measuring set (bench/make_testset.sh), in one run: the
# PEAQ basic ODG of every item and coder, their means, the share of the
# main data our streams spent on stuffing, and the frames that stuffed while
# a band was above its allowed noise (psy_encode's count; expected 0).
#   bench/bench_quality.sh [-b KBPS] [-l "LEVELS"] [-j JOBS] [-s SETDIR] [-e PSY_ENCODE]
# Defaults: -b 128, -l "0 3 6 8 9", -j 4, the set in bench/testset (made when
# missing), build/native/bench/psy_encode.  Stereo items are coded joint
# stereo by every coder.  ODG needs the PEAQ tool beside the workspace
# (../shared/tools/peaq/odg.py or $ODG).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kbps=128 levels="0 3 6 8 9" jobs=4 set="$root/bench/testset" enc="$root/build/native/bench/psy_encode"
while getopts "b:l:j:s:e:" o; do
  case $o in b) kbps=$OPTARG ;; l) levels=$OPTARG ;; j) jobs=$OPTARG ;; s) set=$OPTARG ;; e) enc=$OPTARG ;; *) exit 2 ;; esac
done
odg=${ODG:-$root/../../shared/tools/peaq/odg.py}
[ -f "$odg" ] || odg=/work/shared/tools/peaq/odg.py
[ -x "$enc" ] || { echo "bench_quality: no psy_encode at $enc (build the native preset)" >&2; exit 1; }
[ -d "$set" ] && ls "$set"/*.wav >/dev/null 2>&1 || "$root/bench/make_testset.sh" "$set" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One job per item and coder: "item coder" lines, run in parallel.
jobs_file=$work/jobs
for wav in "$set"/*.wav; do
  item=$(basename "$wav" .wav)
  for c in lame lame7 shine $(for l in $levels; do echo "q$l"; done); do echo "$wav $c"; done
done >"$jobs_file"

run_one() {
  wav=$1 c=$2 kbps=$3 enc=$4 odg=$5 work=$6
  item=$(basename "$wav" .wav)
  ch=$(soxi -c "$wav")
  out=$work/$item.$c.mp3
  stuff=""
  case $c in
    lame) if [ "$ch" = 2 ]; then m=j; else m=m; fi; lame --quiet -m $m -b "$kbps" "$wav" "$out" ;;
    lame7) if [ "$ch" = 2 ]; then m=j; else m=m; fi; lame --quiet -q 7 -m $m -b "$kbps" "$wav" "$out" ;;
    shine) if [ "$ch" = 2 ]; then shineenc -q -j -b "$kbps" "$wav" "$out" >/dev/null; else shineenc -q -b "$kbps" "$wav" "$out" >/dev/null; fi ;;
    q*) stuff=$("$enc" -v -q "${c#q}" -b "$kbps" "$wav" "$out" | sed -n 's/.*stuffing \([0-9.]*\)% stuffed-over \([0-9]*\).*/\1,\2/p') ;;
  esac
  v=$(python3 "$odg" "$wav" "$out" 2>/dev/null | sed -n 's/ODG basic \([-+0-9.na]*\).*/\1/p')
  echo "$item $c ${v:-nan} ${stuff:--}"
}
export -f run_one
xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" '"$kbps $enc $odg $work" <"$jobs_file" >"$work/results"

python3 - "$work/results" "$kbps" "$levels" <<'PY'
import sys, math
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
kbps, levels = sys.argv[2], sys.argv[3].split()
coders = ["lame", "lame7", "shine"] + ["q" + l for l in levels]
names = {"lame": "lame", "lame7": "lame-q7", "shine": "shine"}
odg, stuff, over = {}, {}, {}
for item, c, v, s in rows:
    odg[(item, c)] = float(v) if v not in ("nan", "") else math.nan
    if s != "-":
        share, frames = s.split(",")
        stuff[(item, c)] = float(share)
        over[c] = over.get(c, 0) + int(frames)
items = sorted({r[0] for r in rows})
print(f"PEAQ basic ODG at {kbps} kbit/s (stereo items joint stereo); stuffing % of main data in brackets")
print(f"{'item':22s}" + "".join(f"{names.get(c, c):>14s}" for c in coders))
for it in items:
    line = f"{it:22s}"
    for c in coders:
        v = odg.get((it, c), math.nan)
        s = stuff.get((it, c))
        line += f"{v:8.2f}" + (f" [{s:4.1f}]" if s is not None else "      ")
    print(line)
line = f"{'mean':22s}"
for c in coders:
    vals = [odg[(it, c)] for it in items if not math.isnan(odg.get((it, c), math.nan))]
    line += f"{sum(vals) / len(vals) if vals else math.nan:8.2f}      "
print(line)
for c in coders[3:]:
    d = [odg[(it, c)] - odg[(it, "lame")] for it in items
         if not math.isnan(odg.get((it, c), math.nan)) and not math.isnan(odg.get((it, "lame"), math.nan))]
    if d: print(f"{names.get(c, c)}: worst item vs lame {min(d):+.2f}")
    if c in over and c != "q9": print(f"{names.get(c, c)}: frames that stuffed while a band was over its allowed noise: {over[c]}")
PY
