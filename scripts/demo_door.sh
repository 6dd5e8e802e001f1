#!/usr/bin/env bash
# The local screen of one demo line (started by scripts/demo.sh in a tmux pane): waits for the
# line's caller to call in, then runs the door in the line's start directory with the caller's
# pty as COM1, on this terminal as the local screen; and again after the door has ended.
#
#   demo_door.sh LINE LINEDIR DOORDIR RADIR KEYFILE
#
# LINEDIR holds DOOR.SYS, EXITINFO.BBS (restored from EXITINFO.DEMO before every start, so
# every call begins with the same minutes), QBOTE.LOG and the FIFOs the caller's relay
# (scripts/demo_caller.py) talks through: caller.fifo brings the slave path of the caller's
# pty, door.fifo takes the door's exit code back.
# An empty RADIR runs the door standalone: no RA, "qbote -D LINEDIR/DOOR32.SYS" with the
# caller's pty on descriptor 3 (the handle DOOR32.SYS names); KEYFILE is then QBOTE.KEY of
# the door directory, which the door finds by itself.
set -uo pipefail
line=$1 dir=$2 door=$3 ra=$4 key=$5
cd "$dir" || exit 1
while true; do
  clear
  echo "QUIRLBOTE demo: the local screen of line $line."
  echo "Waiting for the caller (the pane on the left) to call in..."
  IFS= read -r com1 <caller.fifo || exit 0
  if [ -z "$ra" ]; then
    # The relay shows CP437 (through luit or its own translation).
    env -u RA QBOTE_CHARSET=cp437 "$door/qbote" -D "$dir/DOOR32.SYS" 3<>"$com1"
    code=$?
  else
    cp EXITINFO.DEMO EXITINFO.BBS
    RA=$ra QBOTE_COM1=$com1 QBOTE_NET_KEY=$key "$door/qbote"
    code=$?
  fi
  echo "$code" >door.fifo
done
