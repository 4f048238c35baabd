#!/usr/bin/env bash
# Fuzzes the encoder core's interface, the stream interface and mp3enc's
# input reading under ASan and UBSan (the native-fuzz preset: clang and
# libFuzzer), the targets at once, each for the given minutes (default 10).
#   scripts/fuzz.sh [minutes]
# The corpus grows in build/native-fuzz/fuzz-work/corpus between runs; a
# crashing input is left as build/native-fuzz/fuzz-work/crash-NAME-*.
set -uo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
case $minutes in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [minutes]" >&2; exit 2 ;; esac
bash scripts/setup.sh || exit 1
cmake --preset native-fuzz >/dev/null && cmake --build --preset native-fuzz || exit 1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=build/native-fuzz/fuzz-work
pids=()
for t in core stream input; do
  bash tests/fuzz/run_fuzz.sh "build/native-fuzz/tests/fuzz/fuzz_$t" "$t" "$work" $((minutes * 60)) &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
if [ $failed -ne 0 ]; then echo "fuzz: FAILED" >&2; exit 1; fi
echo "fuzz: clean after $minutes minute(s) per target"
