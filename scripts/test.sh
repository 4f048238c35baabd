#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test of every preset:
# native, native-asan, native-tsan (the command line under ThreadSanitizer),
# native-fuzz (a minute of each fuzz target), and the win32/win64 cross
# builds under Wine, and wasm-simd and wasm (the WebAssembly builds with and
# without the SIMD128 kernels and the web package,
# under Node and headless Chromium; after native, whose mp3enc it matches).
# Usage: scripts/test.sh [preset...]   (default: all eight)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(native native-asan native-tsan native-fuzz win32 win64 wasm-simd wasm)
jobs=$(nproc 2>/dev/null || echo 2)
failed=()
for p in "${presets[@]}"; do
  echo "=== $p: configure and build"
  if ! cmake --preset "$p" >/dev/null || ! cmake --build --preset "$p"; then
    failed+=("$p (build)")
    continue
  fi
  echo "=== $p: test"
  if ! ctest --preset "$p" -j "$jobs"; then
    failed+=("$p (tests)")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all presets passed: ${presets[*]}"
