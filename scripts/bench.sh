#!/usr/bin/env bash
# Builds the door optimised with the benchmark programs and prints the figures: start-up,
# idle CPU and wake-ups, key latency beside its floor, joining a six-line chat, a 10 kB
# paste, the flood a door drains with its CPU, the key latency under a flood, many idle doors
# (scripts/bench.py), a room through a local MQTT broker (scripts/bench_broker.py), then the
# unit benchmarks when Google Benchmark is installed.
# Figures, not tests: nothing here fails for a slow machine.
#   QBOTE_BENCH_IDLE_SECONDS (10) and QBOTE_BENCH_KEYS (1000) change the stretches measured;
#   QBOTE_BENCH_FLOOD_SECONDS (5), QBOTE_BENCH_FLOOD_KEYS (300) and QBOTE_BENCH_DOORS
#   (50,250) the floods and the numbers of idle doors; QBOTE_BENCH_ONLY=network runs only
#   the network figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dir=build-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQBOTE_BENCH=ON -DQBOTE_TESTS=OFF \
  >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
echo "machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'),"\
  "$(uname -sr), load $(cut -d" " -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
QBOTE_BIN_DIR="$PWD/$dir" /usr/bin/python3 scripts/bench.py

# A key through a local mosquitto, beside the same path without the doors; a quiet chat's
# cost through the broker.
broker_figures() {
  echo
  echo "Room through a local MQTT broker"
  QBOTE_BIN_DIR="$PWD/$dir" /usr/bin/python3 scripts/bench_broker.py
}
broker_figures
if [ -x "$dir/qbote-bench-units" ]; then
  echo
  "$dir/qbote-bench-units" --benchmark_min_time=0.2
fi
