#!/usr/bin/env bash
# The low sampling rates against lame: size and PEAQ (basic and advanced
# ODG) of each item of bench/make_lowrate_set.sh at the settings below, both
# encoders at their defaults otherwise (each picks its output rate).  Items
# named held_* are reported apart (kept out of tuning).
#   bench/bench_lowrate.sh MP3ENC [SETDIR]
set -euo pipefail
mp3enc=$1
set_dir=${2:-$(cd "$(dirname "$0")" && pwd)/lowrate_set}
odg=${ODG:-/work/shared/tools/peaq/odg.py}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# item pattern | settings
cases=(
  "speech_*8k|-b 8" "speech_*8k|-b 16"
  "speech_*16k|-b 24" "speech_*16k|-b 32"
  "podcast_22k|-b 32" "podcast_22k|-b 32 -m m"
  "music_*44s|-b 32" "music_*44s|-b 48" "music_*44s|-b 64" "music_*44s|-b 96"
  "music_*44s|-V 7" "music_*44s|-V 8" "music_*44s|-V 9" "music_*44s|--abr 32" "music_*44s|--abr 64"
)
printf "%-26s %-12s %9s %9s %6s | %12s %12s\n" item settings ours lame rate "basic o/l" "advanced o/l"
for c in "${cases[@]}"; do
  pat=${c%%|*}
  args=${c#*|}
  for src in "$set_dir"/$pat.wav "$set_dir"/held_$pat.wav; do
    [ -f "$src" ] || continue
    name=$(basename "$src" .wav)
    # shellcheck disable=SC2086
    "$mp3enc" --quiet $args "$src" "$tmp/o.mp3"
    # shellcheck disable=SC2086
    lame --quiet $args "$src" "$tmp/l.mp3"
    so=$(stat -c %s "$tmp/o.mp3")
    sl=$(stat -c %s "$tmp/l.mp3")
    ro=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$tmp/o.mp3" | tr -d ,)
    rl=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$tmp/l.mp3" | tr -d ,)
    qo=$(python3 "$odg" "$src" "$tmp/o.mp3" | awk '{print $3, $5}')
    ql=$(python3 "$odg" "$src" "$tmp/l.mp3" | awk '{print $3, $5}')
    printf "%-26s %-12s %9d %9d %6s | %5s/%-6s %5s/%-6s  (lame %s Hz)\n" "$name" "$args" "$so" "$sl" "$ro" \
      "${qo% *}" "${ql% *}" "${qo#* }" "${ql#* }" "$rl"
  done
done
