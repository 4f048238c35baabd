#!/usr/bin/env bash
# The GStreamer element mp3enc from the build folder: gst-inspect shows it
# with its properties; WAV -> mp3enc -> xingmux -> file decodes clean
# (ffmpeg -xerror, libmpg123) with the input's length, from 16-bit and from
# float input alike; the buffers are timestamped end to end over the input
# (and qtmux takes them); a FLAC file's tags are carried through id3v2mux;
# encodebin uses the element when it ranks first.
# Float input with exact half steps gives the command line's bytes (one
# conversion rule for both).
# Usage: gst_test.sh PLUGIN_DIR MP3CHECK MP3ENC
set -euo pipefail
export GST_PLUGIN_PATH=$1
mp3check=$2
mp3enc=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A registry of our own: the tests neither read nor change the user's.
export GST_REGISTRY=$tmp/registry.bin
fail() { echo "FAIL: $*" >&2; exit 1; }
launch() { gst-launch-1.0 -q "$@" >"$tmp/launch.log" 2>&1 || fail "gst-launch-1.0 $*: $(cat "$tmp/launch.log")"; }

inspect=$(gst-inspect-1.0 mp3enc) || fail "gst-inspect-1.0 does not find mp3enc"
for p in bitrate mode rate-mode vbr-quality quality; do
  grep -q "^  $p  *:" <<<"$inspect" || fail "property $p not shown"
done
grep -q "Codec/Encoder/Audio" <<<"$inspect" || fail "not classified as an audio encoder"

# Decoded length: libmpg123 takes off its own decoder delay, not the
# encoder's (xingmux writes no gapless fields), so it returns the input, the
# encoder delay and the end padding: less than one frame more than
# input + 1104.
check() {  # FILE INPUT_SAMPLES CHANNELS
  ffmpeg -nostdin -v error -xerror -i "$1" -f null - 2>"$tmp/ff.log" || fail "$1: ffmpeg: $(cat "$tmp/ff.log")"
  [ ! -s "$tmp/ff.log" ] || fail "$1: ffmpeg: $(cat "$tmp/ff.log")"
  local out samples extra
  out=$("$mp3check" "$1")
  grep -qx 'ok=1' <<<"$out" || fail "$1: libmpg123 complains: $out"
  grep -qx "channels=$3" <<<"$out" || fail "$1: not $3 channels: $out"
  samples=$(sed -n 's/^samples=//p' <<<"$out")
  extra=$((samples - $2 - 1104))
  [ "$extra" -ge 0 ] && [ "$extra" -lt 1152 ] || fail "$1: $samples samples decoded for $2 in"
  head -c 4000 "$1" | grep -qa Xing || fail "$1: no Xing frame"
}

sox -n -r 44100 -c 2 -b 16 "$tmp/in.wav" synth 1.5 pluck C4 pluck E4 gain -6
n=$(soxi -s "$tmp/in.wav")
launch filesrc location="$tmp/in.wav" ! wavparse ! mp3enc bitrate=160 ! xingmux ! filesink location="$tmp/s16.mp3"
check "$tmp/s16.mp3" "$n" 2
launch filesrc location="$tmp/in.wav" ! wavparse ! audioconvert ! audio/x-raw,format=F32LE ! \
  mp3enc bitrate=160 ! xingmux ! filesink location="$tmp/f32.mp3"
cmp "$tmp/s16.mp3" "$tmp/f32.mp3" || fail "float input of the same samples encodes differently"
# Every sample a half step ((k + 1/2) / 32768) of a chord with an onset, as
# 32-bit float WAV: the element (the library's float input) and the command
# line must round them alike.
python3 - "$tmp/half.wav" <<'PY'
import math, struct, sys
rate, n = 44100, 44100
data = bytearray()
for i in range(n):
    env = 0.0 if i < 8000 else math.exp(-(i - 8000) / 20000)
    for f in (262.0, 330.0):
        k = int(12000 * env * math.sin(2 * math.pi * f * i / rate))
        data += struct.pack("<f", (k + 0.5) / 32768)
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
for q in 3 9; do
  launch filesrc location="$tmp/half.wav" ! wavparse ! mp3enc bitrate=160 quality=$q ! filesink location="$tmp/half-gst.mp3"
  "$mp3enc" --quiet -t -q $q -b 160 "$tmp/half.wav" "$tmp/half-cli.mp3" >"$tmp/cli.log" 2>&1 || fail "mp3enc: $(cat "$tmp/cli.log")"
  cmp "$tmp/half-gst.mp3" "$tmp/half-cli.mp3" || fail "half-step float input at -q $q: the element and the command line differ"
done
launch filesrc location="$tmp/in.wav" ! wavparse ! mp3enc mode=mono rate-mode=vbr ! mpegaudioparse ! xingmux ! \
  filesink location="$tmp/vbr.mp3"
check "$tmp/vbr.mp3" "$n" 1

# Timestamps: the first buffer at 0, each following where the one before
# ends, the last ending with the input.
gst-launch-1.0 -v filesrc location="$tmp/in.wav" ! wavparse ! mp3enc ! fakesink silent=false >"$tmp/launch.log" 2>&1 ||
  fail "fakesink pipeline: $(cat "$tmp/launch.log")"
python3 - "$tmp/launch.log" "$n" 44100 <<'PY' || fail "timestamps"
import re, sys
def t(s):
    h, m, sec = s.split(":")
    return int(h) * 3600 + int(m) * 60 + float(sec)
bufs = [(t(p), t(d)) for p, d in re.findall(r"chain .*? pts: ([0-9:.]+), duration: ([0-9:.]+)", open(sys.argv[1]).read())]
assert bufs and bufs[0][0] == 0, "first buffer not at 0: %s" % bufs[:1]
for (p0, d0), (p1, _) in zip(bufs, bufs[1:]):
    assert abs(p0 + d0 - p1) < 2e-9, "gap or overlap at %f" % p1
end = bufs[-1][0] + bufs[-1][1]
assert abs(end - int(sys.argv[2]) / int(sys.argv[3])) < 2e-9, "ends at %f" % end
PY
# Every buffer timestamped: qtmux refuses a buffer without one.
launch filesrc location="$tmp/in.wav" ! wavparse ! mp3enc ! mpegaudioparse ! qtmux ! filesink location="$tmp/in.mp4"
ffmpeg -nostdin -v error -xerror -i "$tmp/in.mp4" -f null - 2>"$tmp/ff.log" || fail "MP4: ffmpeg: $(cat "$tmp/ff.log")"

sox -n -r 48000 -c 1 -b 16 "$tmp/tagged.flac" synth 0.7 pluck A4 gain -6
metaflac --set-tag="TITLE=Title of the test" --set-tag="ARTIST=Ärtist" --set-tag="ALBUM=Album" "$tmp/tagged.flac"
launch filesrc location="$tmp/tagged.flac" ! flacparse ! flacdec ! audioconvert ! mp3enc ! xingmux ! id3v2mux ! \
  filesink location="$tmp/tagged.mp3"
check "$tmp/tagged.mp3" "$(soxi -s "$tmp/tagged.flac")" 1
tags=$(ffprobe -v error -show_entries format_tags=title,artist,album -of default=nw=1 "$tmp/tagged.mp3")
for t in "TAG:title=Title of the test" "TAG:artist=Ärtist" "TAG:album=Album"; do
  grep -qx "$t" <<<"$tags" || fail "tag not carried: $t (have: $tags)"
done

# encodebin takes the element for an MPEG-1 Layer III profile when it ranks
# first (lamemp3enc outranks it otherwise).
GST_PLUGIN_FEATURE_RANK=mp3enc:MAX gst-launch-1.0 -v filesrc location="$tmp/in.wav" ! wavparse ! \
  encodebin profile="audio/mpeg,mpegversion=(int)1,layer=(int)3" ! filesink location="$tmp/encodebin.mp3" \
  >"$tmp/launch.log" 2>&1 || fail "encodebin: $(cat "$tmp/launch.log")"
grep -q "GstMp3Enc:" "$tmp/launch.log" || fail "encodebin did not use mp3enc"
out=$("$mp3check" "$tmp/encodebin.mp3")
grep -qx 'ok=1' <<<"$out" || fail "encodebin: libmpg123 complains: $out"

echo "gstreamer: ok"
