# Sourced by the check_*_streams.sh scripts: a scratch folder $tmp removed on
# exit, and decode_quiet.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# decode_quiet TOOL MP3 RAW: decodes MP3 into RAW (16-bit PCM, the stream's
# channels interleaved) with TOOL, ffmpeg (-xerror) or mpg123.  Fails,
# printing "<file>: TOOL failed:" and the decoder's messages, when the
# decoder fails or writes any message.
decode_quiet() {
  local tool=$1 mp3=$2 raw=$3 rc
  case $tool in
    ffmpeg) ffmpeg -nostdin -v error -xerror -i "$mp3" -f s16le -acodec pcm_s16le "$raw" 2> "$tmp/err" ;;
    mpg123) mpg123 -q -s "$mp3" > "$raw" 2> "$tmp/err" ;;
  esac
  rc=$?
  if [ $rc -ne 0 ] || [ -s "$tmp/err" ]; then
    echo "$(basename "$mp3"): $tool failed:"; cat "$tmp/err"; return 1
  fi
}
