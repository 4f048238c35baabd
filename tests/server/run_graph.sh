#!/usr/bin/env bash
# Runs the DirectShow graph test under Wine, then decodes what it collected
# with ffmpeg and mpg123 and compares the sound with the input.
#   run_graph.sh WINE_RUN GRAPH_TEST_EXE OUTPUT_DIR CHECK_SCRIPT
set -u
wine_run=$1 exe=$2 out=$3 check=$4
rm -rf "$out"
mkdir -p "$out"
export MP3ENC_GRAPH_OUT
MP3ENC_GRAPH_OUT="Z:${out//\//\\}"  # Wine's drive Z: is the Unix root
"$wine_run" "$exe" || exit 1
python3 "$check" "$out"/*.wav
