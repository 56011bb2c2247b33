#!/usr/bin/env bash
# Builds the fuzz targets with clang into BUILD (default build-fuzz) and runs
# each for SECONDS (default 70) on the seeds of fuzz/seeds.sh plus the corpus
# kept in BUILD from earlier runs. Stops at the first target that finds a
# crash, a hang or a broken check; the input is left in
# BUILD/fuzz-artifacts/<target>/ (keep it under fuzz/regressions/<target>/
# once fixed). With KELO_FUZZ_UNIT_TESTS=1 the same build also holds the unit
# tests, which run first under the same sanitizers.
# Usage: fuzz/run.sh [SECONDS] [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-70}"
build="${2:-build-fuzz}"
targets=(parse format resolve server)

unit_tests="${KELO_FUZZ_UNIT_TESTS:-0}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKELO_FUZZ=ON -DKELO_BUILD_BENCH=OFF \
  -DKELO_BUILD_TESTS="$([ "$unit_tests" = 1 ] && echo ON || echo OFF)" \
  -DKELO_WARNINGS_AS_ERRORS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1" >/dev/null
if [ "$unit_tests" = 1 ]; then
  cmake --build "$build" -j "$(nproc)"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
else
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"
fi

bash fuzz/seeds.sh "$build/fuzz-seeds"
dict=fuzz/kelo.dict
for target in "${targets[@]}"; do
  seeds="$build/fuzz-seeds/kelo"
  [ "$target" = server ] && seeds="$build/fuzz-seeds/server"
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [ "$target" != server ] && options+=(-dict="$dict")
  echo "fuzz: $target for ${seconds}s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/${target}_fuzz" "${options[@]}" "$corpus" "$seeds" \
       >"$artifacts/log.txt" 2>&1; then
    tail -n 60 "$artifacts/log.txt" >&2
    echo "fuzz: $target failed; the input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov:' "$artifacts/log.txt" | tail -n 3 >&2 || true
done
