#!/usr/bin/env bash
# Builds the libFuzzer targets (QBOTE_FUZZ: clang, ASan, UBSan) in build-fuzz/, writes their
# seed corpora with qbote-fuzz-seeds, and runs every target for SECONDS (default 30), JOBS at a
# time (default 4), each in its own corpus directory. Prints a table: target, seconds, runs,
# corpus size, result. Findings (crash-*, leak-*, timeout-* files) and each target's log are
# left in build-fuzz/fuzz-out/<target>/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      environment: JOBS, MAX_LEN
# A TARGET is named with or without its fuzz_ prefix (caller_keys, fuzz_caller_keys).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh fuzz
seconds=${1:-30}
shift || true
jobs=${JOBS:-4}
dir=build-fuzz
CXX=${CXX:-clang++} cmake -S . -B "$dir" -G Ninja -DQBOTE_FUZZ=ON -DQBOTE_TESTS=OFF \
  -DQBOTE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzz_all
if [ $# -gt 0 ]; then
  targets=()
  for t in "$@"; do targets+=("fuzz_${t#fuzz_}"); done  # "caller_keys" or "fuzz_caller_keys"
  for t in "${targets[@]}"; do
    grep -qx "$t" "$dir/fuzz_targets.txt" || { echo "no fuzz target $t" >&2; exit 2; }
  done
else
  mapfile -t targets < "$dir/fuzz_targets.txt"
fi
seeds="$dir/fuzz-seeds"
rm -rf "$seeds"
"$dir/tools/fuzz/qbote-fuzz-seeds" "$seeds" >/dev/null
out="$dir/fuzz-out"
mkdir -p "$out"

run_one() {
  local t=$1 o="$out/$1"
  mkdir -p "$o/corpus"
  [ -d "$seeds/$t" ] && cp -n "$seeds/$t"/* "$o/corpus/" 2>/dev/null || true
  rm -f "$o"/crash-* "$o"/leak-* "$o"/timeout-* "$o"/oom-*
  local len=${MAX_LEN:-}
  if [ -z "$len" ]; then
    case $t in
      fuzz_node_message) len=70000 ;;   # beyond one 32 kB read
      fuzz_exitinfo_bbs | fuzz_config_ra | fuzz_qbote_cfg | fuzz_log_cut) len=16384 ;;
      fuzz_udp_receive) len=16512 ;;    # 64 records of up to 255 bytes
      *) len=4096 ;;
    esac
  fi
  ( cd "$o" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "../../tools/fuzz/$t" -max_total_time="$seconds" -max_len="$len" -timeout=10 \
      -print_final_stats=1 corpus > log.txt 2>&1 ) && echo ok > "$o/result" || echo FOUND > "$o/result"
}
export -f run_one
export out seeds seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-22s %7s %10s %8s  %s\n' target seconds runs corpus result
for t in "${targets[@]}"; do
  o="$out/$t"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$o/log.txt" | grep -o '[0-9]*$' || echo "?")
  corpus=$(ls "$o/corpus" | wc -l)
  result=$(cat "$o/result")
  if [ "$result" != ok ]; then
    status=1
    result="FOUND: $(ls "$o" | grep -E '^(crash|leak|timeout|oom)-' | head -1) (see $o/log.txt)"
  fi
  printf '%-22s %7s %10s %8s  %s\n' "$t" "$seconds" "${runs:-?}" "$corpus" "$result"
done
exit $status
