#!/usr/bin/env bash
# Speed of the mp3enc program against its peers, and its scaling over files.
#   bench/bench_cli.sh [MP3ENC]     (default: build/native/apps/mp3enc)
# 1. One generated 60 s stereo 44.1 kHz WAV at 128 kbit/s (joint stereo):
#    mp3enc, lame -q 7, lame (default quality) and shineenc in one hyperfine
#    run; prints each one's time as a multiple of mp3enc's.
# 2. A batch of 8 such files (15 s each) with -j 1, 2, 4, 8: files per second
#    and the speed-up over -j 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
enc=$(realpath "${1:-$root/build/native/apps/mp3enc}")
[ -x "$enc" ] || { echo "bench_cli: no mp3enc at $enc (build the native preset first)" >&2; exit 1; }
. "$root/bench/bench_util.sh"
need_tools bench_cli hyperfine sox lame shineenc python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

music in.wav 60
echo "== one file: 60 s stereo 44.1 kHz, 128 kbit/s ($(nproc) cores)"
hyperfine --warmup 1 --runs 5 --export-json single.json \
  -n mp3enc "$enc --quiet -b 128 in.wav o1.mp3" \
  -n "lame -q 7" "lame --quiet -q 7 -b 128 in.wav o2.mp3" \
  -n lame "lame --quiet -b 128 in.wav o3.mp3" \
  -n shineenc "shineenc -q -j -b 128 in.wav o4.mp3"
relative_times single.json mp3enc 60

echo
echo "== batch: 8 files of 15 s, -j 1 2 4 8"
music one.wav 15
mkdir -p batch
for i in 1 2 3 4 5 6 7 8; do cp one.wav batch/f$i.wav; done
hyperfine --warmup 1 --runs 5 --export-json batch.json \
  -n "j1" "$enc --quiet -j 1 --outdir out --overwrite batch/*.wav" \
  -n "j2" "$enc --quiet -j 2 --outdir out --overwrite batch/*.wav" \
  -n "j4" "$enc --quiet -j 4 --outdir out --overwrite batch/*.wav" \
  -n "j8" "$enc --quiet -j 8 --outdir out --overwrite batch/*.wav"
python3 - <<'EOF'
import json
r = [(x["command"], x["mean"]) for x in json.load(open("batch.json"))["results"]]
base = r[0][1]
print("\nfiles per second and speed-up over -j 1")
for name, t in r:
    print(f"  {name:5s} {t * 1000:8.1f} ms  {8 / t:6.1f} files/s  {base / t:5.2f}x")
EOF
