#!/usr/bin/env bash
# Constant bitrate against lame, graded two ways in one run: as coded, and
# level-matched (each decode brought back to its source's level by one gain,
# bench/level_match.py, so a coder that changes the level is graded on its
# noise alone). PEAQ basic and advanced ODG of every item, coder and bitrate;
# the means of the tuned items and of the held-out items (SETDIR/heldout)
# apart, and each level's worst item against lame on each model.
#   bench/bench_cbr.sh [-b "KBPS..."] [-l "LEVELS"] [-j JOBS] [-s SETDIR] [-e PSY_ENCODE] [-o RESULTS] [-i ITEMS]
# Defaults: -b "96 128 160 192 256 320", -l 3, -j 3, -s /work/sets/main
# (bench/make_testset.sh makes such a set), build/native/bench/psy_encode.
# -o keeps the raw result lines (item set coder kbps basic advanced
# matched-basic matched-advanced gain-dB); -i "NAME..." grades only the items
# whose names contain one of the words.  Stereo items are coded joint stereo
# by both coders.  ODG needs the PEAQ tool (../shared/tools/peaq/odg.py
# beside the workspace, or $ODG).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/bench_util.sh"
rates="96 128 160 192 256 320" levels=3 jobs=3 set=/work/sets/main enc="$root/build/native/bench/psy_encode" keep="" only=""
while getopts "b:l:j:s:e:o:i:" o; do
  case $o in b) rates=$OPTARG ;; l) levels=$OPTARG ;; j) jobs=$OPTARG ;; s) set=$OPTARG ;; e) enc=$OPTARG ;;
    o) keep=$OPTARG ;; i) only=$OPTARG ;; *) exit 2 ;; esac
done
need_tools bench_cbr.sh lame ffmpeg sox soxi python3
odg=${ODG:-$root/../../shared/tools/peaq/odg.py}
[ -f "$odg" ] || odg=/work/shared/tools/peaq/odg.py
export ODG=$odg
[ -x "$enc" ] || { echo "bench_cbr: no psy_encode at $enc (build the native preset)" >&2; exit 1; }
ls "$set"/*.wav >/dev/null 2>&1 || { echo "bench_cbr: no items in $set (bench/make_testset.sh makes them)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One job per item, coder and bitrate.
for wav in "$set"/*.wav "$set"/heldout/*.wav; do
  [ -f "$wav" ] || continue
  item=$(basename "$wav" .wav)
  if [ -n "$only" ]; then
    hit=0
    for w in $only; do case $item in *"$w"*) hit=1 ;; esac; done
    [ $hit = 1 ] || continue
  fi
  for k in $rates; do
    for c in lame $(for l in $levels; do echo "q$l"; done); do echo "$wav $c $k"; done
  done
done >"$work/jobs"

run_one() {
  wav=$1 c=$2 kbps=$3 enc=$4 odg=$5 work=$6 root=$7
  item=$(basename "$wav" .wav)
  group=tuned
  case $wav in */heldout/*) group=heldout ;; esac
  out=$work/$item.$c.$kbps.mp3
  if [ "$(soxi -c "$wav")" = 2 ]; then m=j; else m=m; fi
  case $c in
    lame) lame --quiet -m $m -b "$kbps" "$wav" "$out" ;;
    q*) "$enc" -q "${c#q}" -b "$kbps" "$wav" "$out" >/dev/null ;;
  esac
  plain=$(python3 "$odg" "$wav" "$out" 2>/dev/null | sed -n 's/ODG basic \([-+0-9.na]*\)  advanced \([-+0-9.na]*\).*/\1 \2/p')
  gain=$(python3 "$root/bench/level_match.py" "$wav" "$out" "$out.wav")
  matched=$(python3 "$odg" "$wav" "$out.wav" 2>/dev/null | sed -n 's/ODG basic \([-+0-9.na]*\)  advanced \([-+0-9.na]*\).*/\1 \2/p')
  rm -f "$out" "$out.wav"
  echo "$item $group $c $kbps ${plain:-nan nan} ${matched:-nan nan} $gain"
}
export -f run_one
xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" '"$enc $odg $work $root" <"$work/jobs" >"$work/results"
[ -z "$keep" ] || cp "$work/results" "$keep"

python3 - "$work/results" "$levels" <<'PY'
import sys, math
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
coders = ["lame"] + ["q" + l for l in sys.argv[2].split()]
g, group = {}, {}
for item, grp, c, k, *v in rows:
    g[(item, c, int(k))] = [float(x) for x in v]
    group[item] = grp
rates = sorted({int(r[3]) for r in rows})
metrics = ["basic", "advanced", "matched basic", "matched adv"]
def mean(xs):
    xs = [x for x in xs if not math.isnan(x)]
    return sum(xs) / len(xs) if xs else math.nan
for k in rates:
    print(f"\n== {k} kbit/s: PEAQ ODG as coded (basic, advanced) and level-matched (basic, advanced); gain dB of the match")
    print(f"{'item':24s}" + "".join(f"{c:>34s}" for c in coders))
    for grp in ("tuned", "heldout"):
        items = sorted(i for i in group if group[i] == grp and (i, "lame", k) in g)
        for it in items:
            line = f"{it:24s}"
            for c in coders:
                v = g.get((it, c, k), [math.nan] * 5)
                line += "".join(f"{x:6.2f}" for x in v[:4]) + f" {v[4]:+5.2f}dB"
            print(line)
        if not items: continue
        line = f"{'mean ' + grp:24s}"
        for c in coders:
            line += "".join(f"{mean([g[(it, c, k)][m] for it in items if (it, c, k) in g]):6.2f}" for m in range(4)) + " " * 10
        print(line)
    for c in coders[1:]:
        for grp in ("tuned", "heldout"):
            items = [i for i in group if group[i] == grp and (i, c, k) in g and (i, "lame", k) in g]
            if not items: continue
            d = [[g[(it, c, k)][m] - g[(it, "lame", k)][m] for it in items] for m in range(4)]
            worst = [min((x, it) for x, it in zip(d[m], items) if not math.isnan(x)) for m in range(4)]
            print(f"{c} - lame, {grp}: mean " + " ".join(f"{mean(d[m]):+.3f}" for m in range(4)) +
                  "; worst " + ", ".join(f"{metrics[m]} {worst[m][0]:+.2f} ({worst[m][1]})" for m in range(4)))
PY
