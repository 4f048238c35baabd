#!/usr/bin/env bash
# Builds the low sampling rates' measuring set into DIR (default
# bench/lowrate_set): speech from espeak-ng (several voices) at 8 and 16 kHz
# mono, a podcast-like item (speech over music) at 22.05 kHz stereo, and
# music at 44.1 kHz stereo for the low bitrates, about 10 s each.  Items
# named held_* are kept out of tuning and reported apart.  The audio is not
# committed; this script makes it.
#   bench/make_lowrate_set.sh [DIR]
# Needs sox, ffmpeg, espeak-ng and the packages extremetuxracer-data and
# frozen-bubble-data (as bench/make_testset.sh).
set -euo pipefail
dir=${1:-$(cd "$(dirname "$0")" && pwd)/lowrate_set}
mkdir -p "$dir"
cd "$dir"
etr=/usr/share/games/etr/music
fb=/usr/share/games/frozen-bubble/snd
text1="The quick brown fox jumps over the lazy dog. Speech is one of the hardest signals for a transform coder: sharp onsets, pitch pulses and silence between words."
text2="Please leave a message after the tone. Our office is open from nine to five, Monday to Friday, and we will call you back as soon as we can."
speak() {  # voice speed text rate out
  espeak-ng -v "$1" -s "$2" -w tmp.wav "$3"
  sox tmp.wav -r "$4" -b 16 -c 1 "$5" trim 0 10 pad 0 0.1
  rm -f tmp.wav
}
speak en-us 150 "$text1" 8000 speech_us_8k.wav
speak en-gb+f3 140 "$text2" 8000 speech_gbf_8k.wav
speak en-us+m3 165 "$text2" 8000 held_speech_usm_8k.wav
speak en-gb 150 "$text2" 16000 speech_gb_16k.wav
speak en-us+f2 145 "$text1" 16000 speech_usf_16k.wav
speak en-gb+m4 155 "$text1" 16000 held_speech_gbm_16k.wav
# More speakers and languages, a third of them held out.
text_de="Guten Abend, meine Damen und Herren. Hier sind die Nachrichten: Der Zug nach Berlin hat heute zwanzig Minuten Verspätung."
text_es="Buenos días. Le llamamos para confirmar su cita del jueves a las diez de la mañana. Si no puede venir, llámenos, por favor."
text_fr="Bonjour à tous. Aujourd'hui nous parlons de la cuisine du sud, des marchés du samedi et des fromages de montagne."
text_it="Attenzione, il treno regionale per Firenze partirà dal binario sette con un ritardo previsto di quindici minuti."
text_nl="Welkom bij de podcast van deze week. We praten over fietsen in de regen, koffie op het terras en de lange zomeravonden."
text_pt="Olá, obrigado por ouvir. No episódio de hoje falamos sobre viagens de comboio, livros antigos e o mar de inverno."
speak de+m2 150 "$text_de" 8000 speech_de_8k.wav
speak es+f4 150 "$text_es" 8000 speech_esf_8k.wav
speak fr-fr+m1 150 "$text_fr" 8000 held_speech_frm_8k.wav
speak it+m3 150 "$text_it" 16000 speech_it_16k.wav
speak nl+f3 150 "$text_nl" 16000 speech_nlf_16k.wav
speak pt+f2 150 "$text_pt" 16000 held_speech_ptf_16k.wav
# Podcast: a voice over music 15 dB down, 22.05 kHz stereo.
espeak-ng -v en-us -s 150 -w tmp.wav "$text2"
sox tmp.wav -r 22050 -c 2 -b 16 voice.wav trim 0 10 pad 0 0.1
ffmpeg -v error -y -ss 15 -t 10.1 -i "$etr/calmrace-ks.ogg" -ar 22050 -ac 2 -sample_fmt s16 bed.wav
sox -m voice.wav -v 0.18 bed.wav podcast_22k.wav trim 0 10
rm -f tmp.wav voice.wav bed.wav
# Music at 44.1 kHz stereo for the low bitrates.
ffmpeg -v error -y -ss 20 -t 10 -i "$etr/race1-jt.ogg" -ar 44100 -ac 2 -sample_fmt s16 music_race_44s.wav
ffmpeg -v error -y -ss 10 -t 10 -i "$fb/frozen-mainzik-1p.ogg" -ar 44100 -ac 2 -sample_fmt s16 music_bubble_44s.wav
ffmpeg -v error -y -ss 30 -t 10 -i "$etr/freezingpoint.ogg" -ar 44100 -ac 2 -sample_fmt s16 held_music_freeze_44s.wav
ls -l "$dir"
