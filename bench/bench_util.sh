# Sourced by the bench scripts (which run under set -euo pipefail).

# need_tools SCRIPT TOOL...: exits naming the first TOOL not installed.
need_tools() {
  local script=$1 t
  shift
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "$script: $t is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
  done
}

# music FILE SECONDS [bass]: a generated stereo 44.1 kHz 16-bit music-like WAV
# (plucked chords, pink noise, tremolo; with "bass", a square-wave bass line
# mixed into both channels), written in the current folder.
music() {
  sox -n -r 44100 -c 1 -b 16 l.wav synth "$2" pluck C3 pluck E4 pluck G4 pinknoise tremolo 3 40 gain -10
  sox -n -r 44100 -c 1 -b 16 r.wav synth "$2" pluck G3 pluck C4 pluck E5 pinknoise tremolo 5 30 gain -10
  if [ "${3:-}" = bass ]; then
    sox -n -r 44100 -c 1 -b 16 bass.wav synth "$2" square 55-110 tremolo 2 80 gain -18
    sox -m l.wav bass.wav l2.wav
    sox -m r.wav bass.wav r2.wav
    mv l2.wav l.wav
    mv r2.wav r.wav
    rm -f bass.wav
  fi
  sox -M l.wav r.wav "$1"
  rm -f l.wav r.wav
}

# relative_times JSON BASE SECONDS [LABEL]: from a hyperfine --export-json
# file, each command's mean time, as a multiple of the one named BASE (called
# LABEL in the heading, BASE by default), and as a multiple of real time for
# an input of SECONDS.
relative_times() {
  python3 - "$@" <<'PY'
import json, sys
path, base_name, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
label = sys.argv[4] if len(sys.argv) > 4 else base_name
r = {x["command"]: x["mean"] for x in json.load(open(path))["results"]}
base = r[base_name]
print(f"\nmean time, and as a multiple of {label}'s (above 1: slower than {label})")
for name, t in r.items():
    print(f"  {name:10s} {t * 1000:8.1f} ms  {t / base:6.2f}x   ({seconds / t:6.1f}x real time)")
PY
}
