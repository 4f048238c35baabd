#!/usr/bin/env bash
# Decodes the streams dmo_tests wrote (dmo_stream_<name>.mp3 and a .txt with
# "channels rate input_samples frame_samples") with ffmpeg and mpg123: both
# must decode without a message, to the stream's full length, which covers
# the whole input after the 1633 samples by which a decoder's output lags it.
set -u
dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
count=0
for info in "$dir"/dmo_stream_*.txt; do
  [ -f "$info" ] || continue
  mp3=${info%.txt}.mp3
  name=$(basename "$mp3")
  read -r channels rate input frames < "$info"
  count=$((count + 1))

  if ! ffmpeg -nostdin -v error -xerror -i "$mp3" -f s16le -acodec pcm_s16le "$tmp/ff.raw" 2> "$tmp/ff.err" ||
     [ -s "$tmp/ff.err" ]; then
    echo "$name: ffmpeg failed:"; cat "$tmp/ff.err"; status=1
  else
    n=$(( $(stat -c %s "$tmp/ff.raw") / (2 * channels) ))
    if [ "$n" -ne "$frames" ] || [ "$n" -lt $((input + 1633)) ]; then
      echo "$name: ffmpeg decoded $n samples per channel, want $frames (input $input)"; status=1
    fi
  fi
  rm -f "$tmp/ff.raw"

  if ! mpg123 -q -w "$tmp/m.wav" "$mp3" 2> "$tmp/m.err" || [ -s "$tmp/m.err" ]; then
    echo "$name: mpg123 failed:"; cat "$tmp/m.err"; status=1
  else
    # The WAV data chunk follows a 44-byte header.
    n=$(( ($(stat -c %s "$tmp/m.wav") - 44) / (2 * channels) ))
    if [ "$n" -ne "$frames" ] || [ "$n" -lt $((input + 1633)) ]; then
      echo "$name: mpg123 decoded $n samples per channel, want $frames (input $input)"; status=1
    fi
  fi
  rm -f "$tmp/m.wav"
  [ $status -eq 0 ] && echo "$name: $channels ch, $rate Hz, $frames samples per channel decoded by ffmpeg and mpg123"
done
if [ $count -eq 0 ]; then
  echo "no streams found in $dir"; exit 1
fi
exit $status
