#!/usr/bin/env bash
# Builds the door and starts it in LOCAL mode (/L) in a sample BBS, so the door can be seen
# without a BBS, a modem or a network.
#
#   scripts/demo.sh [DIR] [-- DOOR PARAMETERS]
#
# DIR (default /tmp/qbote-demo; keep it short, DOS paths are cut to 79 characters) becomes
# the door directory: a link to the door, QBOTE.CFG (written by `qbote-mkbbs qbotecfg` with
# SETUP's defaults) and the line's files (DOOR.SYS, EXITINFO.BBS, the log QBOTE.LOG); DIR/ra
# is the BBS's system directory (RA) with CONFIG.RA, LANGUAGE.RA, USERON.BBS and the
# NODE<n>.RA page files. Existing files there are rewritten.
# Door parameters default to /L. In the door: cursor keys and Enter on the selection
# screen, F1-F7/F9 status pages, ESC ends, Alt-X ends all tasks.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

demo=/tmp/qbote-demo
if [ $# -gt 0 ] && [ "$1" != "--" ]; then demo=$1; shift; fi
[ "${1:-}" = "--" ] && shift
params=("$@")
[ ${#params[@]} -eq 0 ] && params=(/L)

bash scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target qbote qbote-mkbbs

mkdir -p "$demo/ra/txt"
ln -sf "$src/build/qbote" "$demo/qbote"
# QBOTE.CFG with the settings SETUP gives a new file; the BBS's files from readable values.
build/qbote-mkbbs --dir "$demo" qbotecfg --language 1:QBOTE.GER:Deutsch \
  config --dir "$demo/ra" --sysop "Demo Sysop" --nodes "$demo/ra" \
  language --new --name Deutsch --text-path "$demo/ra/txt" \
  useron --new --name "Erika Muster" --line 2 --city Musterstadt \
  useron --name "Hans Meier" --line 3 \
  exitinfo --dir "$demo" --name "Demo Anrufer" --city Demohausen --ansi --minutes-left 60 \
  doorsys --port COM1: --line 1

echo "Starting the door in $demo (RA=$demo/ra): qbote ${params[*]}"
cd "$demo"
export RA="$demo/ra"
exec ./qbote "${params[@]}"
