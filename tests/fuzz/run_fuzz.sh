#!/usr/bin/env bash
# Runs one libFuzzer target for a while from its seed corpus:
#   run_fuzz.sh FUZZER NAME WORKDIR SECONDS
# NAME is core, stream or input.  The seeds are written afresh by make_corpus.py;
# inputs the fuzzer finds go to WORKDIR/corpus/NAME (kept
# between runs), a crashing input to WORKDIR/crash-NAME-*.  Exit status 0 when
# the run was clean.
set -uo pipefail
bin=$1 name=$2 work=$3 seconds=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/corpus/$name"
seeds=$work/seeds-$name
rm -rf "$seeds"
python3 "$here/make_corpus.py" "$seeds" || exit 1
case $name in
  core|stream) opts=(-max_len=4096 -timeout=30) ;;
  *) opts=(-max_len=65536 -timeout=30) ;;
esac
log=$work/$name.log
rm -f "$work/crash-$name-"*
"$bin" -max_total_time="$seconds" -rss_limit_mb=2048 "${opts[@]}" \
  -print_final_stats=1 -artifact_prefix="$work/crash-$name-" \
  "$work/corpus/$name" "$seeds/$name" >"$log" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz $name: FAILED (exit status $rc); the input is in $work/crash-$name-*, the whole log in $log" >&2
  exit 1
fi
grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed "s/^/fuzz $name: /"
grep -E '^#[0-9]+.*(DONE|exec/s)' "$log" | tail -n 1 | sed "s/^/fuzz $name: /"
exit 0
