#!/usr/bin/env bash
# Builds the perceptual measuring set into DIR (default bench/testset):
# thirteen items of about 10 s for tuning, music from Debian's game-music
# packages, speech from espeak-ng and critical signals made with sox, at 32,
# 44.1 and 48 kHz, mono and stereo; and seven more of the same kinds in
# DIR/heldout, never used for tuning and reported apart.  The audio is not
# committed; this script makes it.
#   bench/make_testset.sh [DIR]
# Needs sox, ffmpeg, espeak-ng and the packages extremetuxracer-data and
# frozen-bubble-data (scripts/setup.sh does not install these two: they are
# only for measuring; apt-get install them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-$here/testset}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)  # absolute: the listing at the end runs from inside it
cd "$dir"
etr=/usr/share/games/etr/music
fb=/usr/share/games/frozen-bubble/snd
for f in "$etr/race1-jt.ogg" "$etr/freezingpoint.ogg" "$etr/calmrace-ks.ogg" "$fb/frozen-mainzik-1p.ogg"; do
  [ -f "$f" ] || { echo "make_testset: $f missing (apt-get install extremetuxracer-data frozen-bubble-data)" >&2; exit 1; }
done
for t in sox ffmpeg espeak-ng; do command -v $t >/dev/null || { echo "make_testset: $t is not installed" >&2; exit 1; }; done

cut() {  # source start rate channels out
  ffmpeg -v error -y -ss "$2" -t 10 -i "$1" -ar "$3" -ac "$4" -sample_fmt s16 "$5"
}
# Music: electronic/rock, orchestral-like, calm, arcade pop.
cut "$etr/race1-jt.ogg" 20 44100 2 music_race_44s.wav
cut "$etr/freezingpoint.ogg" 30 48000 2 music_freeze_48s.wav
cut "$etr/calmrace-ks.ogg" 15 44100 1 music_calm_44m.wav
cut "$fb/frozen-mainzik-1p.ogg" 10 32000 2 music_bubble_32s.wav
# Speech: two voices, mono at 32 and 48 kHz.
text="The quick brown fox jumps over the lazy dog. Measured with a perceptual model, speech is one of the hardest signals for a transform coder: sharp onsets, pitch pulses and silence between words."
espeak-ng -v en-us -s 150 -w sp1.wav "$text"
espeak-ng -v en-gb+f3 -s 140 -w sp2.wav "$text"
sox sp1.wav -r 32000 -b 16 speech_us_32m.wav trim 0 10 pad 0 0.1
sox sp2.wav -r 48000 -b 16 speech_gb_48m.wav trim 0 10 pad 0 0.1
rm -f sp1.wav sp2.wav
# Castanets-like clicks: short decaying noise bursts, irregular rhythm, stereo.
sox -n -r 44100 -b 16 -c 1 click.wav synth 0.03 whitenoise fade q 0.001 0.03 0.028 highpass 1500 gain -6
sox -n -r 44100 -b 16 -c 1 gap1.wav trim 0 0.17
sox -n -r 44100 -b 16 -c 1 gap2.wav trim 0 0.29
sox click.wav gap1.wav click.wav gap2.wav click.wav gap1.wav gap1.wav click.wav gap2.wav clicks1.wav
sox clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks1.wav clicks.wav trim 0 10
sox -M clicks.wav clicks.wav crit_castanets_44s.wav remix 1 2v0.8
rm -f click.wav gap1.wav gap2.wav clicks1.wav clicks.wav
# Harpsichord-like plucks: bright plucked tones, mono 48 kHz.
sox -n -r 48000 -b 16 -c 1 crit_harpsi_48m.wav synth 10 pluck A3 pluck E4 pluck C5 tremolo 4 90 overdrive 5 gain -8
# Pure tones: 440 Hz and 3 kHz sines, mono 44.1 kHz.
sox -n -r 44100 -b 16 -c 1 crit_tones_44m.wav synth 10 sine 440 sine 3000 remix 1,2 gain -6
# Applause-like noise: pink noise modulated by fast random claps, stereo 48 kHz.
sox -n -r 48000 -b 16 -c 1 n1.wav synth 10 pinknoise tremolo 13 80 gain -10
sox -n -r 48000 -b 16 -c 1 n2.wav synth 10 pinknoise tremolo 17 70 gain -10
sox -M n1.wav n2.wav crit_applause_48s.wav
rm -f n1.wav n2.wav
# Speech in Italian, mono 32 kHz; a sawtooth sweep (brass-like, every
# partial moving), mono 44.1 kHz; a short game theme, stereo 32 kHz.
espeak-ng -v it -s 150 -w sp3.wav "La volpe veloce salta sopra il cane pigro. Una voce chiara, con pause tra le parole, mette alla prova ogni codificatore."
sox sp3.wav -r 32000 -b 16 speech_it_32m.wav trim 0 10 pad 0 0.1
rm -f sp3.wav
sox -n -r 44100 -b 16 -c 1 crit_sweep_44m.wav synth 10 sawtooth 110:880 gain -12
cut "$etr/options1-jt.ogg" 2 32000 2 music_options_32s.wav
# Held out: music (three more game themes), real applause (a two-second
# recording four times over), speech in German and Spanish, and a
# harpsichord-like line of plucked notes (bench/make_attacks.sh).
mkdir -p heldout
cut "$etr/spunkyrace-ks.ogg" 30 44100 2 heldout/music_spunky_44s.wav
cut "$etr/credits1-cp.ogg" 20 48000 2 heldout/music_credits_48s.wav
cut "$fb/introzik.ogg" 40 44100 2 heldout/music_intro_44s.wav
ffmpeg -v error -y -stream_loop 4 -i "$fb/applause.ogg" -t 8 -ar 44100 -ac 2 -sample_fmt s16 heldout/applause_real_44s.wav
espeak-ng -v de -s 150 -w sp4.wav "Der schnelle braune Fuchs springt über den faulen Hund. Sprache mit scharfen Einsätzen und Pausen zwischen den Wörtern ist schwer zu kodieren."
espeak-ng -v es -s 150 -w sp5.wav "El veloz zorro marrón salta sobre el perro perezoso. La voz, con pausas entre palabras, pone a prueba cada codificador."
sox sp4.wav -r 44100 -b 16 heldout/speech_de_44m.wav trim 0 10 pad 0 0.1
sox sp5.wav -r 48000 -b 16 heldout/speech_es_48m.wav trim 0 10 pad 0 0.1
rm -f sp4.wav sp5.wav
"$here/make_attacks.sh" heldout >/dev/null
rm -f heldout/bursts_44m.wav
ls "$dir"/*.wav "$dir"/heldout/*.wav
