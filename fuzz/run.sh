#!/usr/bin/env bash
# Runs every fuzz target for FUZZ_SECONDS seconds (default 60) on its corpus
# in fuzz/corpus/<target>. New inputs the fuzzer finds go to a scratch
# directory in the build, so the committed corpus stays the small seed set;
# a crash leaves its input in the build's artifacts directory. Exits non-zero
# when any target crashed, hung or ran out of memory.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
# Every fuzz/<target>.cpp, as CMake globs them.
targets=()
for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVEXO_FUZZ=ON -DVEXO_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
mkdir -p "$build/fuzz-logs"
cmake --build "$build" -j "$(nproc)" --target fuzz_targets \
  >"$build/fuzz-logs/build.log" 2>&1 || {
  cat "$build/fuzz-logs/build.log" >&2
  echo "fuzz: building the targets failed" >&2
  exit 1
}

failed=0
for t in "${targets[@]}"; do
  scratch="$build/fuzz-scratch/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$scratch" "$artifacts" "$(dirname "$log")"

  # The scratch directory comes first: that is where libFuzzer adds inputs.
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$scratch" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    result="ok"
  else
    failed=1
    found=$(ls -t "$artifacts" 2>/dev/null | head -1)
    result="FAILED (exit $rc${found:+, input $artifacts/$found}; log $log)"
  fi
  printf '%-16s %10s executions  %s\n' "$t" "${runs:-?}" "$result"
done

exit "$failed"
