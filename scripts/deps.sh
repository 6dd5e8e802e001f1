#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it uses apt-get; otherwise it names the packages and stops.
# `deps.sh fuzz` adds what the fuzz build needs (clang and libFuzzer's runtime), which the
# ordinary build and test run do not.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config libncurses-dev libsodium-dev libgtest-dev libgmock-dev
      python3 python3-pyte faketime tmux telnet minicom libbenchmark-dev groff-base iproute2
      libmosquitto-dev libssl-dev mosquitto mosquitto-clients openssl)
if [ "${1:-}" = fuzz ]; then
  pkgs+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The demo shows the callers' CP437 through luit. Debian 12 and later have it as its own
# package (luit 2, which knows CP437); before, x11-utils carried it. An installed luit is kept
# (the luit package would replace the one of an installed x11-utils); the demo translates
# CP437 itself when the luit it finds cannot.
if ! command -v luit >/dev/null; then
  if apt-cache policy luit 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    missing+=(luit)
  else
    missing+=(x11-utils)
  fi
fi
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "These Debian packages are needed: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
