#!/usr/bin/env bash
# Main job: sets up, builds, and encodes a built-in test signal to an MP3 file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target mp3enc_demo >/dev/null
mkdir -p out
./build/native/apps/mp3enc_demo "$PWD/out/demo.mp3"
