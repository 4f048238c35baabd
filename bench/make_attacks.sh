#!/usr/bin/env bash
# Builds the two attack items of the pre-echo measure (bench/preecho.py) into
# DIR (default bench/testset): a harpsichord-like line of plucked notes at
# 48 kHz mono (each note a bright sox pluck of 0.28 s, damped over its last
# 40 ms, the notes back to back), and the castanets-like bursts of
# bench/make_bursts.py, which walk through every position of a granule.
#   bench/make_attacks.sh [DIR]
set -euo pipefail
dir=${1:-$(cd "$(dirname "$0")" && pwd)/testset}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
cd "$dir"
notes=""
i=0
for n in A3 C4 E4 A4 G4 E4 C4 D4 F4 A4 D5 C5 A4 F4 E4 G#4 B4 E5 D5 B4 A3 E4 A4 C5 E5 A5 E5 C5 A4 E4 C4 A3 B3 D4 F4 G#4; do
  sox -n -r 48000 -b 16 -c 1 note$i.wav synth 0.28 pluck $n overdrive 8 gain -8 treble +6 fade 0 0.28 0.04 gain -n -6
  notes="$notes note$i.wav"
  i=$((i + 1))
done
sox $notes harpsi_line_48m.wav
rm -f $notes
python3 "$here/make_bursts.py" bursts_44m.wav 8
ls "$dir"/harpsi_line_48m.wav "$dir"/bursts_44m.wav
