#!/usr/bin/env bash
# Variable and average bitrate against lame, in one run: per item and
# setting the size (kbit/s) and PEAQ basic and advanced ODG of ours beside
# lame's same setting; per setting the mean bitrate, both mean ODGs and the
# size against lame's; then our -V curve (mean ODG against mean bitrate,
# linear between our levels) read at the mean bitrate of each lame -V level
# measured, beside lame's grade there.  Held-out items (in SETDIR/heldout/ or
# named held_*) are reported apart from the tuned ones.
#   bench/bench_vbr.sh [-j JOBS] [-s SETDIR] [-e MP3ENC] [-q LEVEL]
#                      [-S "SETTINGS"] [-r RUNS] [-c CACHEDIR] [-t]
# Defaults: -j 3, the set in bench/testset (made when missing), the command
# line build/native/apps/mp3enc (it picks the output rate, as lame does),
# quality level 3, the settings "V0 V2 V4 V6 V9 A128 A192" (V<n> for -V n,
# A<kbit/s> for --abr), one PEAQ run per file.  -c keeps lame's files and
# grades in CACHEDIR between runs (lame's do not change).  -t times our -V 2
# against lame -V 2 on one core instead, side by side in one hyperfine run on
# 30 s of the set's music_race_44s.wav (or its first item).
# PEAQ's input is resampled and dithered to 16 bits at random, so the same
# file scores differently from run to run (the pure-tones item between
# -0.26 and -0.40); -r RUNS grades each file RUNS times and takes the mean.
# ODG needs the PEAQ tool beside the workspace (../shared/tools/peaq/odg.py
# or $ODG); items PEAQ cannot grade show nan and leave that model's mean
# (the basic model gives nan on narrow-band speech).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=3 set="$root/bench/testset" enc="$root/build/native/apps/mp3enc" level=3
settings="V0 V2 V4 V6 V9 A128 A192" runs=1 cache= timing=
while getopts "j:s:e:q:S:r:c:t" o; do
  case $o in
    j) jobs=$OPTARG ;; s) set=$OPTARG ;; e) enc=$OPTARG ;; q) level=$OPTARG ;; S) settings=$OPTARG ;;
    r) runs=$OPTARG ;; c) cache=$OPTARG ;; t) timing=1 ;;
    *) exit 2 ;;
  esac
done
for s in $settings; do
  case $s in V[0-9] | A[0-9]*) ;; *) echo "bench_vbr: unknown setting $s (V0..V9 or A<kbit/s>)" >&2; exit 2 ;; esac
done
case $runs in '' | *[!0-9]* | 0) echo "bench_vbr: -r takes a count of runs" >&2; exit 2 ;; esac
odg=${ODG:-$root/../../shared/tools/peaq/odg.py}
[ -f "$odg" ] || odg=/work/shared/tools/peaq/odg.py
[ -x "$enc" ] || { echo "bench_vbr: no encoder at $enc (build the native preset)" >&2; exit 1; }
[ -d "$set" ] && ls "$set"/*.wav >/dev/null 2>&1 || "$root/bench/make_testset.sh" "$set" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$cache" ] && mkdir -p "$cache"

if [ -n "$timing" ]; then
  item="$set/music_race_44s.wav"
  [ -f "$item" ] || item=$(ls "$set"/*.wav | head -1)
  sox "$item" "$item" "$item" "$work/in.wav"
  hyperfine -N --warmup 1 --runs 10 --export-json "$work/t.json" \
    -n "ours -V 2" "taskset -c 1 $enc --quiet -q $level -V 2 $work/in.wav $work/o.mp3" \
    -n "lame -V 2" "taskset -c 1 lame --quiet -V 2 $work/in.wav $work/l.mp3" >/dev/null
  python3 - "$work/t.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
o, l = r["ours -V 2"], r["lame -V 2"]
print(f"-V 2 on one core: ours {o * 1000:.0f} ms, lame {l * 1000:.0f} ms: ours {l / o:.2f} times as fast")
PY
  exit 0
fi

for wav in "$set"/*.wav "$set"/heldout/*.wav; do
  [ -f "$wav" ] || continue
  for s in $settings; do echo "$wav $s ours"; echo "$wav $s lame"; done
done >"$work/jobs"

run_one() {
  wav=$1 s=$2 who=$3 enc=$4 odg=$5 work=$6 level=$7 runs=$8 cache=$9
  item=$(basename "$wav" .wav)
  case $wav in */heldout/* | */held_*) group=held ;; *) group=tuned ;; esac
  out=$work/$item.$s.$who.mp3
  case $s in V*) args="-V ${s#V}" ;; A*) args="--abr ${s#A}" ;; esac
  if [ "$who" = lame ] && [ -n "$cache" ] && [ -f "$cache/$item.$s.r$runs" ]; then
    echo "$item $group $s $who $(cat "$cache/$item.$s.r$runs")"
    return
  fi
  # shellcheck disable=SC2086
  if [ "$who" = ours ]; then "$enc" --quiet -q "$level" $args "$wav" "$out"; else lame --quiet $args "$wav" "$out"; fi
  # the mean of the runs' basic and of their advanced ODG (nan where a run
  # gives none)
  v=$(for _ in $(seq "$runs"); do python3 "$odg" "$wav" "$out" 2>/dev/null | sed -n 's/ODG basic \([-+0-9.na]*\) *advanced \([-+0-9.na]*\).*/\1 \2/p'; done |
    awk -v n="$runs" '$1 ~ /^[-+]?[0-9.]+$/ { b += $1; kb++ } $2 ~ /^[-+]?[0-9.]+$/ { a += $2; ka++ }
      END { if (kb == n) printf "%.3f ", b / kb; else printf "nan "; if (ka == n) printf "%.3f", a / ka; else printf "nan" }')
  line="$(stat -c %s "$out") $(soxi -D "$wav") ${v:-nan nan}"
  [ "$who" = lame ] && [ -n "$cache" ] && echo "$line" >"$cache/$item.$s.r$runs"
  echo "$item $group $s $who $line"
}
export -f run_one
xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" '"$enc $odg $work $level $runs '$cache'" <"$work/jobs" >"$work/results"

python3 - "$work/results" "$settings" <<'PY'
import sys, math
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
settings = sys.argv[2].split()
size, basic, adv, dur, group = {}, {}, {}, {}, {}
num = lambda v: float(v) if v not in ("nan", "-nan", "") else math.nan
for item, g, s, who, b, d, vb, va in rows:
    size[(item, s, who)] = int(b); dur[item] = float(d); group[item] = g
    basic[(item, s, who)] = num(vb); adv[(item, s, who)] = num(va)
kbps = lambda it, s, w: size[(it, s, w)] * 8 / dur[it] / 1000
print("kbit/s, PEAQ basic and advanced ODG: ours / lame")
print(f"{'item':24s}" + "".join(f"{s:>32s}" for s in settings))
for it in sorted(dur, key=lambda i: (group[i], i)):
    line = f"{it:24s}"
    for s in settings:
        line += "  " + " / ".join(f"{kbps(it, s, w):4.0f} {basic[(it, s, w)]:5.2f} {adv[(it, s, w)]:5.2f}" for w in ("ours", "lame"))
    print(line + ("  (held out)" if group[it] == "held" else ""))

def interp(curve, x):
    # curve: (kbit/s, value) of our -V levels; linear between the two that
    # enclose x, nan outside them
    pts = sorted(curve)
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        if x0 <= x <= x1:
            return y0 if x1 == x0 else y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    return math.nan

for g, name in (("tuned", "tuned items"), ("held", "held-out items"), (None, "all items")):
    items = [it for it in dur if g is None or group[it] == g]
    if not items: continue
    print(f"\n{name} ({len(items)})")
    mean = {}
    for s in settings:
        # each model's mean over the items both encoders' files have a grade of
        graded = {id(m): [it for it in items if not any(math.isnan(m[(it, s, w)]) for w in ("ours", "lame"))] for m in (basic, adv)}
        for w in ("ours", "lame"):
            rate = sum(size[(it, s, w)] for it in items) * 8 / sum(dur[it] for it in items) / 1000
            mb, ma = (sum(m[(it, s, w)] for it in graded[id(m)]) / max(len(graded[id(m)]), 1) for m in (basic, adv))
            mean[(s, w)] = (rate, mb, ma)
        (ro, bo, ao), (rl, bl, al) = mean[(s, "ours")], mean[(s, "lame")]
        print(f"  {s:5s} ours {ro:6.1f} kbit/s basic {bo:+.3f} adv {ao:+.3f} | lame {rl:6.1f} kbit/s basic {bl:+.3f} adv {al:+.3f}"
              f" | size ours/lame {ro / rl:.3f}, graded basic {len(graded[id(basic)])} adv {len(graded[id(adv)])}")
    vs = [s for s in settings if s.startswith("V")]
    if len(vs) < 2: continue
    print("  ours at lame's -V bitrate (our -V curve interpolated):")
    for s in vs:
        rl, bl, al = mean[(s, "lame")]
        bo = interp([(mean[(t, "ours")][0], mean[(t, "ours")][1]) for t in vs], rl)
        ao = interp([(mean[(t, "ours")][0], mean[(t, "ours")][2]) for t in vs], rl)
        print(f"    lame {s:4s} {rl:6.1f} kbit/s: basic ours {bo:+.3f} lame {bl:+.3f} ({bo - bl:+.3f}), adv ours {ao:+.3f} lame {al:+.3f} ({ao - al:+.3f})")
PY
