#!/usr/bin/env bash
# Runs the DirectShow graph test under Wine, then decodes what it collected
# with ffmpeg and mpg123 and compares the sound with the input.  With
# RUN_GUI and GUI_PREFIX (run_gui.sh and its Wine prefix) the program runs on
# a virtual display, for the case that drives the property page.
#   run_graph.sh WINE_RUN GRAPH_TEST_EXE OUTPUT_DIR CHECK_SCRIPT [RUN_GUI GUI_PREFIX]
set -u
wine_run=$1 exe=$2 out=$3 check=$4 run_gui=${5:-} gui_prefix=${6:-}
rm -rf "$out"
mkdir -p "$out"
export MP3ENC_GRAPH_OUT
MP3ENC_GRAPH_OUT="Z:${out//\//\\}"  # Wine's drive Z: is the Unix root
if [ -n "$run_gui" ]; then
  "$run_gui" "$wine_run" "$gui_prefix" "$exe" || exit 1
else
  "$wine_run" "$exe" || exit 1
fi
python3 "$check" "$out"/*.wav
