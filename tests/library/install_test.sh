#!/usr/bin/env bash
# cmake --install into an empty prefix, then: the files are there; the shared
# library exports exactly the public interface; the installed GStreamer
# plugin loads with the installed library; the installed example built
# with pkg-config's flags alone and through find_package(mp3enc CONFIG)
# encodes a WAV to a gapless MP3 (libmpg123 returns exactly the input's
# samples), the same bytes as the installed mp3enc writes.
# Usage: install_test.sh BUILD_DIR THIS_DIR MP3CHECK MP3ENC
set -euo pipefail
build=$1 here=$2 mp3check=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && ls -d lib*/libmp3enc.so.0 | xargs dirname)
for f in "$libdir/libmp3enc.so" "$libdir/libmp3enc.so.0" "$libdir/libmp3enc.a" "$libdir/pkgconfig/mp3enc.pc" \
         "$libdir/cmake/mp3enc/mp3encConfig.cmake" include/mp3enc/encoder.h include/mp3enc/stream.h bin/mp3enc share/man/man1/mp3enc.1 \
         share/mp3enc/examples/wav2mp3.c; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

# The installed GStreamer plugin loads with the installed library.
if [ -e "$build/gst/libgstmp3enc.so" ]; then
  plugin=$prefix/$libdir/gstreamer-1.0
  [ -e "$plugin/libgstmp3enc.so" ] || fail "not installed: the GStreamer plugin"
  # Read whole before matching: grep -q would close the pipe early, and
  # under pipefail gst-inspect's SIGPIPE would read as a failure.
  inspect=$(GST_REGISTRY=$tmp/registry.bin GST_PLUGIN_PATH=$plugin gst-inspect-1.0 mp3enc 2>&1 || true)
  grep -q "Filename *$plugin/" <<<"$inspect" || fail "the installed GStreamer plugin does not load"
fi

# Exported symbols: exactly the functions of the version script.
want=$(sed -n 's/^ *\([a-z_0-9]*\);$/\1/p' "$here/../../lib/mp3enc.map" | sort)
have=$(nm -D --defined-only "$prefix/$libdir/libmp3enc.so" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort)
[ "$want" = "$have" ] || fail "exported symbols differ from the public interface:"$'\n'"$(diff <(echo "$want") <(echo "$have"))"

sox -n -r 44100 -c 2 -b 16 "$tmp/in.wav" synth 1.3 pluck C4 pluck G4 gain -6
input=$(soxi -s "$tmp/in.wav")
example=$prefix/share/mp3enc/examples/wav2mp3.c

# pkg-config alone (no other flag); the loader finds the library through
# LD_LIBRARY_PATH as for any prefix outside its search path.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
cc -o "$tmp/c_consumer" "$example" $(pkg-config --cflags --libs mp3enc)
LD_LIBRARY_PATH=$prefix/$libdir "$tmp/c_consumer" "$tmp/in.wav" "$tmp/c.mp3"

cmake -S "$here/consumer" -B "$tmp/cm" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE="$example" >/dev/null
cmake --build "$tmp/cm" >/dev/null
"$tmp/cm/wav2mp3" "$tmp/in.wav" "$tmp/cmake.mp3"

for f in c cmake; do
  out=$("$mp3check" "$tmp/$f.mp3")
  grep -qx 'ok=1' <<<"$out" || fail "$f consumer: libmpg123 complains: $out"
  grep -qx "samples=$input" <<<"$out" || fail "$f consumer: not gapless ($input samples in): $out"
done
# The example encodes at the library's default level, the reference encoder
# (mp3enc's default is the perceptual ENCODER_QUALITY_DEFAULT), and measures
# no loudness (mp3enc's Info frame would carry the ReplayGain).
"$prefix/bin/mp3enc" --quiet -q 9 --noreplaygain "$tmp/in.wav" "$tmp/cli.mp3"
# mp3enc's file opens with an ID3v2 tag (the iTunSMPB gapless comment); the
# stream after it is the example's.
[ "$(head -c 3 "$tmp/cli.mp3")" = ID3 ] || fail "mp3enc wrote no ID3v2 tag"
id3=$(od -An -tu1 -j6 -N4 "$tmp/cli.mp3" | awk '{print 10 + $1 * 2097152 + $2 * 16384 + $3 * 128 + $4}')
tail -c +$((id3 + 1)) "$tmp/cli.mp3" | cmp "$tmp/c.mp3" - || fail "the example and mp3enc write different bytes"
cmp "$tmp/c.mp3" "$tmp/cmake.mp3" || fail "the two consumers write different bytes"
echo "install: ok"
