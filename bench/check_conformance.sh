#!/usr/bin/env bash
# Conformance of mp3enc's files by real decoders and checkers: every WAV of a
# folder (the measuring set of bench/make_testset.sh by default) coded at the
# reference level, the default perceptual level, the best level at 320
# kbit/s, -V 0, 2, 9 and --abr 128; each file then decoded by ffmpeg
# (-xerror), mpg123 and madplay and checked by mp3val and mp3check.  A file
# passes when every decoder exits cleanly and says nothing, and the checkers
# report nothing but their summary (mp3val's INFO line; mp3check reads the
# frames after the ID3v2 tag, which it does not know).  Prints one line per
# file with a problem and a count; exits 1 when any file has one.
#   bench/check_conformance.sh [-s SETDIR] [-e MP3ENC] [-j JOBS]
# Defaults: the set in bench/testset (made when missing),
# build/native/apps/mp3enc, 4 jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
set_dir=$root/bench/testset
enc=$root/build/native/apps/mp3enc
jobs=4
while getopts s:e:j: opt; do
  case $opt in
    s) set_dir=$(realpath "$OPTARG") ;;
    e) enc=$(realpath "$OPTARG") ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: check_conformance.sh [-s SETDIR] [-e MP3ENC] [-j JOBS]" >&2; exit 2 ;;
  esac
done
. "$root/bench/bench_util.sh"
need_tools check_conformance ffmpeg mpg123 madplay mp3val mp3check
[ -x "$enc" ] || { echo "check_conformance: no mp3enc at $enc (build the native preset first)" >&2; exit 1; }
[ -d "$set_dir" ] || "$root/bench/make_testset.sh" "$set_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

settings=("-q 9 -b 128" "-q 3 -b 128" "-q 0 -b 320" "-V 0" "-V 2" "-V 9" "--abr 128")
for wav in "$set_dir"/*.wav; do
  for s in "${settings[@]}"; do
    printf '%s\t%s\n' "$wav" "$s"
  done
done >"$work/jobs"

# One file: code it, then run every decoder and checker; prints a line per
# complaint ("FILE [SETTING] TOOL: first message").
check_one() {
  local wav=$1 setting=$2 work=$3 enc=$4
  local name out msg
  name=$(basename "$wav" .wav).$(echo "$setting" | tr -d ' -')
  out=$work/$name.mp3
  # shellcheck disable=SC2086  # the setting is a list of options
  if ! msg=$("$enc" --silent $setting "$wav" "$out" 2>&1); then
    echo "$name mp3enc: ${msg:-failed}"
    return
  fi
  msg=$(ffmpeg -nostdin -v error -xerror -i "$out" -f null - 2>&1) || msg=${msg:-"exit status $?"}
  [ -z "$msg" ] || echo "$name ffmpeg: $(head -1 <<<"$msg")"
  msg=$(mpg123 -q -t "$out" 2>&1) || msg=${msg:-"exit status $?"}
  [ -z "$msg" ] || echo "$name mpg123: $(head -1 <<<"$msg")"
  msg=$(madplay -q -o null:/dev/null "$out" 2>&1) || msg=${msg:-"exit status $?"}
  [ -z "$msg" ] || echo "$name madplay: $(head -1 <<<"$msg")"
  msg=$(mp3val "$out" 2>&1 | grep -v -e '^Analyzing' -e '^Done' -e '^INFO:' -e '^$' || true)
  [ -z "$msg" ] || echo "$name mp3val: $(head -1 <<<"$msg")"
  # mp3check does not know ID3v2 (it counts the tag as junk before the first
  # frame): it reads the frames after the tag.  Variable bitrates switch the
  # bitrate by design (-B); the constant ones must not.
  local tag vbr=
  tag=$(python3 -c 'import sys
h = open(sys.argv[1], "rb").read(10)
print(10 + ((h[6] & 127) << 21 | (h[7] & 127) << 14 | (h[8] & 127) << 7 | (h[9] & 127)) if h[:3] == b"ID3" else 0)' "$out")
  tail -c +$((tag + 1)) "$out" >"$out.frames"
  case $setting in -V* | --abr*) vbr=-B ;; esac
  msg=$(mp3check -e $vbr "$out.frames" 2>&1 | grep -v -e "^$out.frames:\$" || true)
  [ -z "$msg" ] || echo "$name mp3check: $(head -1 <<<"$msg")"
}
export -f check_one

while IFS=$'\t' read -r wav setting; do
  printf '%s\0%s\0%s\0%s\0' "$wav" "$setting" "$work" "$enc"
done <"$work/jobs" | xargs -0 -n 4 -P "$jobs" bash -c 'check_one "$@"' _ | sort >"$work/problems"

files=$(wc -l <"$work/jobs")
bad=$(cut -d' ' -f1 "$work/problems" | sort -u | wc -l)
cat "$work/problems"
echo "check_conformance: $files files (${#settings[@]} settings), $bad with a problem"
[ "$bad" -eq 0 ]
