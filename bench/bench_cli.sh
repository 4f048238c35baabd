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
for t in hyperfine sox lame shineenc python3; do
  command -v $t >/dev/null || { echo "bench_cli: $t is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

music() {  # file seconds
  sox -n -r 44100 -c 1 -b 16 l.wav synth "$2" pluck C3 pluck E4 pluck G4 pinknoise tremolo 3 40 gain -10
  sox -n -r 44100 -c 1 -b 16 r.wav synth "$2" pluck G3 pluck C4 pluck E5 pinknoise tremolo 5 30 gain -10
  sox -M l.wav r.wav "$1"
  rm -f l.wav r.wav
}
music in.wav 60
echo "== one file: 60 s stereo 44.1 kHz, 128 kbit/s ($(nproc) cores)"
hyperfine --warmup 1 --runs 5 --export-json single.json \
  -n mp3enc "$enc --quiet -b 128 in.wav o1.mp3" \
  -n "lame -q 7" "lame --quiet -q 7 -b 128 in.wav o2.mp3" \
  -n lame "lame --quiet -b 128 in.wav o3.mp3" \
  -n shineenc "shineenc -q -j -b 128 in.wav o4.mp3"
python3 - <<'EOF'
import json
r = {x["command"]: x["mean"] for x in json.load(open("single.json"))["results"]}
base = r["mp3enc"]
print("\nmean time, and as a multiple of mp3enc's (above 1: slower than mp3enc)")
for name, t in r.items():
    print(f"  {name:10s} {t * 1000:8.1f} ms  {t / base:6.2f}x   ({60 / t:6.1f}x real time)")
EOF

echo
echo "== batch: 8 files of 15 s, -j 1 2 4 8"
music one.wav 15
mkdir -p batch
for i in 1 2 3 4 5 6 7 8; do cp one.wav batch/f$i.wav; done
hyperfine --warmup 1 --runs 5 --export-json batch.json \
  -n "j1" "$enc --quiet -j 1 -o out batch/*.wav" \
  -n "j2" "$enc --quiet -j 2 -o out batch/*.wav" \
  -n "j4" "$enc --quiet -j 4 -o out batch/*.wav" \
  -n "j8" "$enc --quiet -j 8 -o out batch/*.wav"
python3 - <<'EOF'
import json
r = [(x["command"], x["mean"]) for x in json.load(open("batch.json"))["results"]]
base = r[0][1]
print("\nfiles per second and speed-up over -j 1")
for name, t in r:
    print(f"  {name:5s} {t * 1000:8.1f} ms  {8 / t:6.1f} files/s  {base / t:5.2f}x")
EOF
