#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the same time, as many at once as there are cores to give
# (each libFuzzer run is one worker on one core), then prints each run's closing lines and its inputs per
# second. Fails when any target failed.
#   scripts/fuzz-all.sh BUILD_DIR SECONDS JOBS MALLOC_MB [libFuzzer flags...]
set -uo pipefail
build=$1 seconds=$2 jobs=$3 malloc_mb=$4
shift 4
flags=("$@")
work=$build/corpus
mkdir -p "$work"

run_one() {
  local f=$1 name
  name=$(basename "$f")
  mkdir -p "$work/$name"
  local seeds=tests/fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  "$f" -max_total_time="$seconds" -rss_limit_mb=4096 -malloc_limit_mb="$malloc_mb" -print_final_stats=1 \
    "${flags[@]}" "$work/$name" $seeds > "$work/$name.log" 2>&1
  echo $? > "$work/$name.rc"
}
export -f run_one
export work seconds malloc_mb
export flags_joined="${flags[*]}"

targets=()
for f in "$build"/tests/fuzz/*_fuzz; do
  [ -x "$f" ] && targets+=("$f")
done
echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
# xargs cannot pass an array through the environment, so each child takes the flags again from here.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'flags=($flags_joined); run_one "$1"' _ {}

failed=0
: > "$work/rates"
for f in "${targets[@]}"; do
  name=$(basename "$f")
  echo "== $name"
  tail -n 12 "$work/$name.log"
  rc=$(cat "$work/$name.rc" 2>/dev/null || echo 1)
  rate="$name: $(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log") inputs per second"
  echo "$rate" | tee -a "$work/rates"
  if [ "$rc" -ne 0 ]; then
    echo "$name FAILED (exit $rc); its input is in $work/$name.log"
    failed=1
  fi
done
echo "inputs per second per worker:"
cat "$work/rates"
exit $failed
