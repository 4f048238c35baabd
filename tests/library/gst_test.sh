#!/usr/bin/env bash
# The GStreamer element mp3enc from the build folder, in pipelines:
# gst-inspect shows lamemp3enc's properties, the rank above it and the
# license; decodebin ! audioconvert ! mp3enc ! filesink writes complete files
# (CBR and VBR): an Info/Xing frame with the gapless fields, so libmpg123
# returns exactly the input's samples, ffprobe's duration is the frames',
# mp3val finds nothing; 16-bit and float input encode alike; the buffers are
# timestamped end to end (and qtmux takes them); a FLAC file's tags are
# carried through id3v2mux; encodebin picks mp3enc over lamemp3enc; each of
# lamemp3enc's properties gives the same kind of stream with either element.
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
for p in target bitrate cbr quality encoding-engine-quality mono mode algorithm-level; do
  grep -q "^  $p *:" <<<"$inspect" || fail "property $p not shown"
done
grep -q "Codec/Encoder/Audio" <<<"$inspect" || fail "not classified as an audio encoder"
grep -q "Rank *primary + 1" <<<"$inspect" || fail "not ranked above lamemp3enc: $(grep Rank <<<"$inspect")"
grep -q "License *LGPL" <<<"$inspect" || fail "license: $(grep License <<<"$inspect")"

# FILE INPUT_SAMPLES CHANNELS [TAG]: decodes clean (ffmpeg -xerror,
# libmpg123, mp3val) with the input's length; with TAG (Info or Xing) the
# file's header frame gives libmpg123 the gapless fields (exactly the input
# back) and ffprobe the frame count (its duration is the frames'); without,
# libmpg123 returns the encoder delay and the end padding too.
check() {
  ffmpeg -nostdin -v error -xerror -i "$1" -f null - 2>"$tmp/ff.log" || fail "$1: ffmpeg: $(cat "$tmp/ff.log")"
  [ ! -s "$tmp/ff.log" ] || fail "$1: ffmpeg: $(cat "$tmp/ff.log")"
  local out samples extra
  out=$("$mp3check" "$1")
  grep -qx 'ok=1' <<<"$out" || fail "$1: libmpg123 complains: $out"
  grep -qx "channels=$3" <<<"$out" || fail "$1: not $3 channels: $out"
  samples=$(sed -n 's/^samples=//p' <<<"$out")
  if [ -z "${4:-}" ]; then
    extra=$((samples - $2 - 1104))
    [ "$extra" -ge 0 ] && [ "$extra" -lt 1152 ] || fail "$1: $samples samples decoded for $2 in"
    return
  fi
  [ "$samples" = "$2" ] || fail "$1: not gapless: $samples samples decoded for $2 in"
  python3 - "$1" "$4" <<'PY' || fail "$1: no $4 frame first"
import sys
d = open(sys.argv[1], "rb").read()
if d[:3] == b"ID3":
    d = d[10 + (d[6] << 21 | d[7] << 14 | d[8] << 7 | d[9]):]
side = 17 if d[3] >> 6 == 3 else 32
assert d[4 + side:8 + side] == sys.argv[2].encode()
PY
  local frames duration
  frames=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); i=d.find(sys.argv[2].encode()); print(int.from_bytes(d[i+8:i+12],"big"))' "$1" "$4")
  duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
  python3 -c "import sys; assert abs($duration - $frames * 1152 / $5) < 0.002, ($duration, $frames)" ||
    fail "$1: ffprobe's duration $duration s is not the $frames frames'"
  # (A file without ID3 or APE tags is no fault.)
  mp3val "$1" >"$tmp/mp3val.log" 2>&1 || true
  ! grep -E "WARNING|ERROR" "$tmp/mp3val.log" | grep -v "No supported tags" ||
    fail "$1: mp3val: $(cat "$tmp/mp3val.log")"
}

sox -R -n -r 44100 -c 2 -b 16 "$tmp/in.wav" synth 1.5 pluck C4 pluck E4 gain -6
n=$(soxi -s "$tmp/in.wav")
launch filesrc location="$tmp/in.wav" ! decodebin ! audioconvert ! mp3enc target=bitrate cbr=true bitrate=160 ! \
  filesink location="$tmp/cbr.mp3"
check "$tmp/cbr.mp3" "$n" 2 Info 44100
launch filesrc location="$tmp/in.wav" ! decodebin ! audioconvert ! audio/x-raw,format=F32LE ! \
  mp3enc target=bitrate cbr=true bitrate=160 ! filesink location="$tmp/f32.mp3"
cmp "$tmp/cbr.mp3" "$tmp/f32.mp3" || fail "float input of the same samples encodes differently"
launch filesrc location="$tmp/in.wav" ! decodebin ! audioconvert ! mp3enc ! filesink location="$tmp/vbr.mp3"
check "$tmp/vbr.mp3" "$n" 2 Xing 44100
# Downstream that cannot seek or a parser next: no header frame (xingmux
# adds one).
launch filesrc location="$tmp/in.wav" ! wavparse ! mp3enc mode=mono ! xingmux ! filesink location="$tmp/xingmux.mp3"
check "$tmp/xingmux.mp3" "$n" 1
launch filesrc location="$tmp/in.wav" ! wavparse ! mp3enc ! mpegaudioparse ! filesink location="$tmp/parsed.mp3"
check "$tmp/parsed.mp3" "$n" 2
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
  # (A parser behind the element: no header frame, as with -t.)
  launch filesrc location="$tmp/half.wav" ! wavparse ! mp3enc target=bitrate cbr=true bitrate=160 algorithm-level=$q ! \
    mpegaudioparse ! filesink location="$tmp/half-gst.mp3"
  "$mp3enc" --quiet -t -q $q -b 160 "$tmp/half.wav" "$tmp/half-cli.mp3" >"$tmp/cli.log" 2>&1 || fail "mp3enc: $(cat "$tmp/cli.log")"
  cmp "$tmp/half-gst.mp3" "$tmp/half-cli.mp3" || fail "half-step float input at -q $q: the element and the command line differ"
done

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
launch filesrc location="$tmp/tagged.flac" ! flacparse ! flacdec ! audioconvert ! mp3enc ! id3v2mux ! \
  filesink location="$tmp/tagged.mp3"
check "$tmp/tagged.mp3" "$(soxi -s "$tmp/tagged.flac")" 1 Xing 48000
tags=$(ffprobe -v error -show_entries format_tags=title,artist,album -of default=nw=1 "$tmp/tagged.mp3")
for t in "TAG:title=Title of the test" "TAG:artist=Ärtist" "TAG:album=Album"; do
  grep -qx "$t" <<<"$tags" || fail "tag not carried: $t (have: $tags)"
done

# encodebin takes the element for an MPEG-1 Layer III profile (lamemp3enc
# installed too).
gst-launch-1.0 -v filesrc location="$tmp/in.wav" ! wavparse ! \
  encodebin profile="audio/mpeg,mpegversion=(int)1,layer=(int)3" ! filesink location="$tmp/encodebin.mp3" \
  >"$tmp/launch.log" 2>&1 || fail "encodebin: $(cat "$tmp/launch.log")"
grep -q "GstMp3Enc:" "$tmp/launch.log" || fail "encodebin did not use mp3enc"
# (encodebin puts a parser behind the encoder: no header frame then.)
check "$tmp/encodebin.mp3" "$n" 2

# lamemp3enc's properties, each with lamemp3enc and with mp3enc: the same
# kind of stream (channels; one bitrate or several; the mean of an average
# bitrate; a smaller stream for a larger VBR quality number).
if gst-inspect-1.0 lamemp3enc >/dev/null 2>&1; then
  kind() {  # FILE -> channels, then cbr:KBPS or var
    local out rates
    out=$("$mp3check" "$1")
    rates=$(sed -n 's/^bitrates=//p' <<<"$out")
    echo "$(sed -n 's/^channels=//p' <<<"$out") $([[ $rates == *,* ]] && echo var || echo "cbr:$rates")"
  }
  while read -r props; do
    for e in lamemp3enc mp3enc; do
      # shellcheck disable=SC2086
      launch filesrc location="$tmp/in.wav" ! decodebin ! audioconvert ! $e $props ! filesink location="$tmp/$e.mp3"
    done
    [ "$(kind "$tmp/lamemp3enc.mp3")" = "$(kind "$tmp/mp3enc.mp3")" ] ||
      fail "'$props': lamemp3enc gives $(kind "$tmp/lamemp3enc.mp3"), mp3enc $(kind "$tmp/mp3enc.mp3")"
    case $props in
      *bitrate=100) [[ $props == *cbr* ]] || python3 -c "import os,sys; kbps = os.path.getsize('$tmp/mp3enc.mp3') * 8 / ($n / 44100) / 1000; sys.exit(not 85 < kbps < 115)" ||
        fail "'$props': mp3enc's mean bitrate is not about 100 kbit/s" ;;
      quality=2) cp "$tmp/mp3enc.mp3" "$tmp/q2.mp3" ;;
      quality=6) [ "$(stat -c %s "$tmp/mp3enc.mp3")" -lt "$(stat -c %s "$tmp/q2.mp3")" ] ||
        fail "mp3enc quality=6 is not smaller than quality=2" ;;
    esac
  done <<'EOF_CASES'

quality=2
quality=6
target=quality quality=1.5
target=bitrate bitrate=192 cbr=true
target=bitrate cbr=true bitrate=100
target=bitrate bitrate=100
mono=true
mono=true target=bitrate cbr=true bitrate=64
encoding-engine-quality=fast
encoding-engine-quality=high
EOF_CASES
fi
echo "gstreamer: ok"
