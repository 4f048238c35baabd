#!/usr/bin/env bash
# The low sampling rates against lame: size and PEAQ (basic and advanced
# ODG) of each item of bench/make_lowrate_set.sh at the settings below, both
# encoders at their defaults otherwise (each picks its output rate).  Items
# named held_* are reported apart (kept out of tuning).  Then the speed of
# mp3enc's default level against lame -q 7 on one core, side by side in one
# hyperfine run, on items repeated to 10 minutes (SPEED=0 leaves it out).
#   [SPEED=0] bench/bench_lowrate.sh MP3ENC [SETDIR]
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
[ "${SPEED:-1}" = 0 ] && exit 0
core=${CORE:-$(($(nproc) - 1))}
for c in "speech_us_8k|-b 16" "speech_gb_16k|-b 24" "podcast_22k|-b 32" "music_race_44s|-b 32" "music_race_44s|-b 64"; do
  item=${c%%|*}
  args=${c#*|}
  src="$set_dir/$item.wav"
  [ -f "$src" ] || continue
  # shellcheck disable=SC2046
  sox $(for _ in $(seq 60); do echo "$src"; done) "$tmp/long.wav"
  hyperfine -N -w 1 -r 5 --export-json "$tmp/t.json" \
    "taskset -c $core $mp3enc --quiet $args $tmp/long.wav $tmp/o.mp3" \
    "taskset -c $core lame --quiet -q 7 $args $tmp/long.wav $tmp/l.mp3" >/dev/null
  python3 - "$tmp/t.json" "$item $args" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
o, l = (sorted(x["times"])[len(x["times"]) // 2] for x in r)
print(f"speed {sys.argv[2]:24s} mp3enc {o:.3f} s  lame -q 7 {l:.3f} s  ratio {l / o:.2f}")
PY
done
