#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test: once in a normal
# build, once more under AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors
# here (QBOTE_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DQBOTE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The JUnit file keeps every test's whole output (passed ones' too), from which the skipped
  # tests are named with their reasons after CTest's own summary.
  local junit rc=0
  junit="$(pwd)/$dir/ctest-junit.xml"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$junit" \
    --test-output-size-passed 1048576 || rc=$?
  python3 scripts/ctest_skips.py "$junit" || true
  return "$rc"
}
run build
if [ "${QBOTE_SKIP_SANITIZE:-0}" != 1 ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run build-sanitize -DQBOTE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi
