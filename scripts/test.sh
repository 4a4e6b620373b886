#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test,
# checks the Debian package (scripts/deb-check.sh, FH_SKIP_DEB_CHECK=1 skips
# it), runs each fuzz harness for a few seconds when clang is there, then the same
# tests under address + undefined-behaviour sanitizers, and the host's tests
# under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian package of that build, installed with apt-get, its demo run and
# the package removed again (as root, or through sudo).
if [ "${FH_SKIP_DEB_CHECK:-0}" != 1 ]; then
  FH_JOBS="$jobs" scripts/deb-check.sh build
fi

# Every fuzz harness briefly, so that each change exercises them; from a
# fixed seed, so that the outcome depends on the code, not on the draw
# (longer runs with fresh seeds: scripts/fuzz.sh).
if command -v clang++ >/dev/null; then
  FH_JOBS="$jobs" FH_FUZZ_SEED="${FH_FUZZ_SEED:-1}" scripts/fuzz.sh "${FH_FUZZ_SECONDS:-5}"
fi

if [ "${FH_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFH_SANITIZE=address \
        -DFH_BUILD_BENCH=OFF -DFH_BUILD_PYTHON=OFF
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow

  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFH_SANITIZE=thread \
        -DFH_BUILD_BENCH=OFF -DFH_BUILD_PYTHON=OFF -DFH_HOST_ONLY=ON
  cmake --build build-tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L host
fi
