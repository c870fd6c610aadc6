#!/usr/bin/env bash
# Runs every fuzz target of a build for SECONDS each (or 10 million
# executions, whichever comes first), two at a time.
#   fuzz/run.sh BUILD_DIR SECONDS CORPUS_DIR
# Each target starts from CORPUS_DIR/<target> (kept between runs) and the
# seeds that make_fuzz_seeds writes afresh. Any crash, leak, timeout or
# out-of-memory fails the run; its reproducer stays under
# CORPUS_DIR/findings/ and is printed with its hexdump.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS CORPUS_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
corpus=$(mkdir -p "$3" && cd "$3" && pwd)
source_dir=$(cd "$(dirname "$0")" && pwd)
parallel=${FUZZ_JOBS:-2}

targets=(unpack_fuzz pack_fuzz archive_fuzz path_fuzz)
[ -x "$build/fuzz/picture_fuzz" ] && targets+=(picture_fuzz)

seeds="$corpus/seeds"
rm -rf "$seeds"
"$build/fuzz/make_fuzz_seeds" "$seeds"
mkdir -p "$corpus/findings" "$corpus/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {  # run_target NAME
  local target=$1 name=${1%_fuzz}
  local dict=()
  case $name in
    unpack | archive) dict=(-dict="$source_dir/archive.dict") ;;
    path) dict=(-dict="$source_dir/path.dict") ;;
  esac
  local work="$corpus/$target"
  mkdir -p "$work" "$seeds/$name"
  "$build/fuzz/$target" -seed=1 -max_total_time="$seconds" -runs=10000000 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 "${dict[@]}" -artifact_prefix="$corpus/findings/$target-" \
    "$work" "$seeds/$name" >"$corpus/logs/$target.log" 2>&1
}

report() {  # report NAME STATUS
  local target=$1 status=$2 log="$corpus/logs/$1.log"
  local stats
  stats=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ok: $stats"
    return 0
  fi
  echo "fuzz: $target: FAILED (exit $status): $stats"
  grep -E 'ERROR|SUMMARY|_fuzz: |runtime error|memory file system' "$log" | head -n 20 | sed 's/^/  /'
  local artifact
  artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  if [ -n "$artifact" ] && [ -f "$artifact" ]; then
    echo "  reproducer: $artifact ($(stat -c %s "$artifact") bytes); rerun: $build/fuzz/$target $artifact"
    od -A x -t x1z -v "$artifact" | head -n 64 | sed 's/^/  /'
  fi
  echo "  log: $log"
  return 1
}

# Targets run in batches of $parallel; each one's status is taken by its own pid.
failed=0
for ((first = 0; first < ${#targets[@]}; first += parallel)); do
  pids=()
  batch=("${targets[@]:first:parallel}")
  for target in "${batch[@]}"; do
    echo "fuzz: $target: $seconds s"
    run_target "$target" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    report "${batch[$i]}" "$status" || failed=1
  done
done
exit "$failed"
