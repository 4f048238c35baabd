#!/usr/bin/env bash
# What the ReplayGain analysis costs: one generated 60 s stereo 44.1 kHz WAV
# encoded at the default level and bitrate with the analysis (the default),
# with --replaygain-accurate (true peak) and with --noreplaygain, in one
# hyperfine run.  Fails when the default costs more than 10 % over
# --noreplaygain.  The analysis runs beside the encoder on another core, so
# a batch that keeps every core busy (shown second, for information) pays
# its processor time in full.
#   bench/bench_replaygain.sh [MP3ENC]     (default: build/native/apps/mp3enc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
enc=$(realpath "${1:-$root/build/native/apps/mp3enc}")
[ -x "$enc" ] || { echo "bench_replaygain: no mp3enc at $enc (build the native preset first)" >&2; exit 1; }
. "$root/bench/bench_util.sh"
need_tools bench_replaygain hyperfine sox python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

music in.wav 60
hyperfine --warmup 1 --runs 7 --export-json rg.json \
  -n none "$enc --quiet --noreplaygain in.wav o1.mp3" \
  -n default "$enc --quiet in.wav o2.mp3" \
  -n accurate "$enc --quiet --replaygain-accurate in.wav o3.mp3"
relative_times rg.json none 60 --noreplaygain
set +e
python3 - <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open("rg.json"))["results"]}
extra = r["default"] / r["none"] - 1
print(f"\nthe default analysis adds {extra * 100:.1f} % to the encoding time (goal: at most 10 %)")
sys.exit(0 if extra <= 0.10 else 1)
PY
status=$?
set -e

jobs=$(nproc)
echo
echo "== batch: $((2 * jobs)) files of 15 s, -j $jobs (every core busy)"
music one.wav 15
mkdir -p batch
for i in $(seq 1 $((2 * jobs))); do cp one.wav batch/f$i.wav; done
hyperfine --warmup 1 --runs 3 --export-json batch.json \
  -n none "$enc --quiet --overwrite -j $jobs --noreplaygain --outdir out batch/*.wav" \
  -n default "$enc --quiet --overwrite -j $jobs --outdir out batch/*.wav"
relative_times batch.json none $((30 * jobs)) --noreplaygain
exit $status
