#!/usr/bin/env bash
# cmake --install into an empty prefix, then: the files are there; the shared
# library exports exactly the public interface; the installed GStreamer
# plugin loads with the installed library; the installed example built
# with the README's commands (shared with a run path, static), with
# pkg-config's flags alone and through find_package(mp3enc CONFIG) encodes
# a WAV to a gapless MP3 (libmpg123 returns exactly the input's samples),
# the same bytes as the installed mp3enc writes; a C program on the frame
# interface builds and runs shared and static beside names of its own that
# the core uses too; man 3 finds every function.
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
         "$libdir/cmake/mp3enc/mp3encConfig.cmake" include/mp3enc/frame.h include/mp3enc/stream.h share/man/man3/mp3enc_stream.3 share/man/man3/mp3enc_frame.3 share/man/man3/mp3enc_open.3 "$libdir/pkgconfig/mp3enc-static.pc" bin/mp3enc share/man/man1/mp3enc.1 \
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

# The README's build commands, run as written in a folder holding the
# example: shared with the library's folder as run path (no
# LD_LIBRARY_PATH), then static; and pkg-config alone with LD_LIBRARY_PATH.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
readme_cc=$(grep -E '^cc wav2mp3\.c ' "$here/../../README.md") || fail "README shows no cc line for the example"
[ "$(wc -l <<<"$readme_cc")" -ge 2 ] || fail "README shows no shared and static commands: $readme_cc"
mkdir "$tmp/readme"
cp "$example" "$tmp/readme/wav2mp3.c"
i=0
while read -r line; do
  i=$((i + 1))
  (cd "$tmp/readme" && env -u LD_LIBRARY_PATH bash -c "$line") || fail "README's command fails: $line"
  [ -x "$tmp/readme/wav2mp3" ] || fail "README's command makes no wav2mp3: $line"
  env -u LD_LIBRARY_PATH "$tmp/readme/wav2mp3" "$tmp/in.wav" "$tmp/readme$i.mp3" || fail "$line: the program does not run"
  mv "$tmp/readme/wav2mp3" "$tmp/readme/wav2mp3.$i"
done <<<"$readme_cc"
loaded=$(ldd "$tmp/readme/wav2mp3.1" | awk '$1 == "libmp3enc.so.0" {print $3}')
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$prefix/$libdir/libmp3enc.so.0")" ] ||
  fail "the shared build does not load the prefix's library: $loaded"
! ldd "$tmp/readme/wav2mp3.2" | grep -q libmp3enc || fail "the static build loads libmp3enc.so"
# shellcheck disable=SC2046
cc -o "$tmp/c_consumer" "$example" $(pkg-config --cflags --libs mp3enc)
LD_LIBRARY_PATH=$prefix/$libdir "$tmp/c_consumer" "$tmp/in.wav" "$tmp/c.mp3"
for f in readme1 readme2; do cmp "$tmp/c.mp3" "$tmp/$f.mp3" || fail "$f: other bytes than the plain build"; done

# The frame interface from C, shared and static, in a program with names of
# its own that the core also has (only mp3enc_ names are the library's), its
# samples const.
cat >"$tmp/frames.c" <<'C'
#include <mp3enc/frame.h>
#include <stdio.h>
int encoder_create(void) { return 7; }
int encoder_init(int x) { return x; }
int main(int argc, char** argv) {
    static const int16_t silence[MP3ENC_FRAME_SAMPLES * 2];
    const Mp3EncFrameConfig cfg = {44100, MP3ENC_MODE_JOINT, 3, 0, 128000, 0, 0, 0};
    const Mp3EncFrameOptions crc = {1, MP3ENC_RESERVOIR_NONE, 0, 0, 0, 0};
    Mp3EncFrameEncoder* enc = NULL;
    uint8_t out[MP3ENC_FRAME_MAX_OUTPUT_BYTES];
    int32_t len;
    FILE* f = argc > 1 ? fopen(argv[1], "wb") : NULL;
    if (!f || mp3enc_frame_create(&cfg, &enc) || mp3enc_frame_set_quality(enc, MP3ENC_QUALITY_DEFAULT) ||
        mp3enc_frame_set_options(enc, &crc) || mp3enc_frame_init(&cfg, enc) || encoder_create() != 7 ||
        encoder_init(3) != 3)
        return 1;
    for (int i = 0; i < 10 + mp3enc_frame_flush_frames(0); ++i) {
        len = sizeof out;
        if (mp3enc_frame_encode(enc, silence, out, &len) != MP3ENC_FRAME_OK) return 1;
        fwrite(out, 1, (size_t)len, f);
    }
    len = sizeof out;
    if (mp3enc_frame_finish(enc, out, &len) != MP3ENC_FRAME_OK) return 1;
    fwrite(out, 1, (size_t)len, f);
    mp3enc_frame_free(enc);
    return fclose(f) != 0;
}
C
for kind in mp3enc mp3enc-static; do
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror -o "$tmp/frames" "$tmp/frames.c" $(pkg-config --cflags --libs $kind) ||
    fail "the frame interface example does not build with $kind"
  LD_LIBRARY_PATH=$prefix/$libdir "$tmp/frames" "$tmp/frames.mp3" || fail "$kind: the frame interface example fails"
  out=$("$mp3check" "$tmp/frames.mp3")
  grep -qx 'ok=1' <<<"$out" || fail "$kind: the frame interface's stream: $out"
  [ "$(od -An -tx1 -N2 "$tmp/frames.mp3" | tr -d ' \n')" = fffa ] || fail "$kind: the frames carry no CRC"
done

# The manual pages: one per header, each function pointing to its header's.
for f in $(sed -n 's/^ *\(mp3enc_[a-z_0-9]*\);$/\1/p' "$here/../../lib/mp3enc.map"); do
  page=$prefix/share/man/man3/$f.3
  [ -e "$page" ] || fail "no manual page for $f"
  target=$(sed -n 's|^\.so man3/||p' "$page")
  grep -q "^$f\b\|[ ,]$f[ ,]" "$prefix/share/man/man3/$target" || fail "$f is not named on its page $target"
done

cmake -S "$here/consumer" -B "$tmp/cm" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE="$example" >/dev/null
cmake --build "$tmp/cm" >/dev/null
"$tmp/cm/wav2mp3" "$tmp/in.wav" "$tmp/cmake.mp3"

for f in c cmake; do
  out=$("$mp3check" "$tmp/$f.mp3")
  grep -qx 'ok=1' <<<"$out" || fail "$f consumer: libmpg123 complains: $out"
  grep -qx "samples=$input" <<<"$out" || fail "$f consumer: not gapless ($input samples in): $out"
done
# The example and mp3enc encode at the same default level; mp3enc measures
# no loudness here (its Info frame would carry the ReplayGain).
"$prefix/bin/mp3enc" --quiet --noreplaygain "$tmp/in.wav" "$tmp/cli.mp3"
# mp3enc's file opens with an ID3v2 tag (the iTunSMPB gapless comment); the
# stream after it is the example's.
[ "$(head -c 3 "$tmp/cli.mp3")" = ID3 ] || fail "mp3enc wrote no ID3v2 tag"
id3=$(od -An -tu1 -j6 -N4 "$tmp/cli.mp3" | awk '{print 10 + $1 * 2097152 + $2 * 16384 + $3 * 128 + $4}')
tail -c +$((id3 + 1)) "$tmp/cli.mp3" | cmp "$tmp/c.mp3" - || fail "the example and mp3enc write different bytes"
cmp "$tmp/c.mp3" "$tmp/cmake.mp3" || fail "the two consumers write different bytes"
echo "install: ok"
