#!/usr/bin/env bash
# Decodes the streams dmo_stress wrote (dmo_stress_<seed>_<rate>_<channels>.mp3,
# each the streams of one format joined) with ffmpeg -xerror and mpg123: each
# must decode to some sound without a message.
set -u
dir=$1
. "$(dirname "$0")/decode_util.sh"
status=0
count=0
for mp3 in "$dir"/dmo_stress_*.mp3; do
  [ -f "$mp3" ] || continue
  name=$(basename "$mp3")
  count=$((count + 1))
  for tool in ffmpeg mpg123; do
    if ! decode_quiet $tool "$mp3" "$tmp/out.raw"; then
      status=1
    elif [ ! -s "$tmp/out.raw" ]; then
      echo "$name: $tool decoded nothing"; status=1
    fi
    rm -f "$tmp/out.raw"
  done
done
if [ $count -eq 0 ]; then
  echo "no streams found in $dir"; exit 1
fi
[ $status -eq 0 ] && echo "$count files decoded by ffmpeg and mpg123"
exit $status
