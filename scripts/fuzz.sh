#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, address and undefined-
# behaviour sanitizers) and runs each for SECONDS (default 60) from its seed
# corpus in fuzz/corpus.  New inputs go to build-fuzz/corpus, never into the
# tree.  Fails on the first crash, leak or timeout; prints the executions of
# each harness.  FH_FUZZ_SEED fixes libFuzzer's random seed, so that a run
# can be repeated (the tests do, to depend on the code alone).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FH_JOBS:-$(nproc)}
seed=()
[ -n "${FH_FUZZ_SEED:-}" ] && seed=(-seed="$FH_FUZZ_SEED")
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DFH_BUILD_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs"

# The harness and its seed folder (the consumers share the vector frames).
targets=(vector_frame:vector_frame vector_consumers:vector_frame y4m:y4m expr:expr intervals:intervals
         signature:signature arguments:arguments)
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  seeds=fuzz/corpus/${entry#*:}
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  log=build-fuzz/$name.log
  if ! build-fuzz/fuzz/${name}_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
         -print_final_stats=1 "${seed[@]}" -artifact_prefix=build-fuzz/"$name"- "$work" "$seeds" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $name failed; the input is in build-fuzz/$name-*" >&2
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz: $name: $runs executions in ${seconds}s, no crash"
done
