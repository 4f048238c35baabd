#!/usr/bin/env bash
# Decodes the streams dmo_stress wrote (dmo_stress_<seed>_<rate>_<channels>.mp3,
# each the streams of one format joined) with ffmpeg -xerror and mpg123: each
# must decode to some sound without a message.
set -u
dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
count=0
for mp3 in "$dir"/dmo_stress_*.mp3; do
  [ -f "$mp3" ] || continue
  name=$(basename "$mp3")
  count=$((count + 1))
  if ! ffmpeg -nostdin -v error -xerror -i "$mp3" -f s16le -acodec pcm_s16le "$tmp/ff.raw" 2> "$tmp/ff.err" ||
     [ -s "$tmp/ff.err" ] || [ ! -s "$tmp/ff.raw" ]; then
    echo "$name: ffmpeg failed:"; cat "$tmp/ff.err"; status=1
  fi
  rm -f "$tmp/ff.raw"
  if ! mpg123 -q -s "$mp3" > "$tmp/m.raw" 2> "$tmp/m.err" || [ -s "$tmp/m.err" ] || [ ! -s "$tmp/m.raw" ]; then
    echo "$name: mpg123 failed:"; cat "$tmp/m.err"; status=1
  fi
  rm -f "$tmp/m.raw"
done
if [ $count -eq 0 ]; then
  echo "no streams found in $dir"; exit 1
fi
[ $status -eq 0 ] && echo "$count files decoded by ffmpeg and mpg123"
exit $status
