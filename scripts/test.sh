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
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}
run build
if [ "${QBOTE_SKIP_SANITIZE:-0}" != 1 ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run build-sanitize -DQBOTE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi
