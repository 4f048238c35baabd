#!/usr/bin/env bash
# Decodes the streams dmo_tests wrote (dmo_stream_<name>.mp3 and a .txt with
# "channels rate input_samples frame_samples") with ffmpeg and mpg123: both
# must decode without a message, to the stream's full length, which covers
# the whole input after the 1633 samples by which a decoder's output lags it.
set -u
dir=$1
. "$(dirname "$0")/decode_util.sh"
status=0
count=0
for info in "$dir"/dmo_stream_*.txt; do
  [ -f "$info" ] || continue
  mp3=${info%.txt}.mp3
  name=$(basename "$mp3")
  read -r channels rate input frames < "$info"
  count=$((count + 1))
  for tool in ffmpeg mpg123; do
    if ! decode_quiet $tool "$mp3" "$tmp/out.raw"; then
      status=1
    else
      n=$(( $(stat -c %s "$tmp/out.raw") / (2 * channels) ))
      if [ "$n" -ne "$frames" ] || [ "$n" -lt $((input + 1633)) ]; then
        echo "$name: $tool decoded $n samples per channel, want $frames (input $input)"; status=1
      fi
    fi
    rm -f "$tmp/out.raw"
  done
  [ $status -eq 0 ] && echo "$name: $channels ch, $rate Hz, $frames samples per channel decoded by ffmpeg and mpg123"
done
if [ $count -eq 0 ]; then
  echo "no streams found in $dir"; exit 1
fi
exit $status
