#!/usr/bin/env bash
# Builds the door, lays out a sample BBS with three lines and opens one tmux session in which
# a person plays the callers of all three lines and chats between them.
#
#   scripts/demo.sh [--detached] [--socket NAME] [--standalone] [DIR]
#   scripts/demo.sh --broker [--detached] [--socket NAME] [DIR]
#   scripts/demo.sh --local [DIR] [-- DOOR PARAMETERS]
#
# DIR (default /tmp/qbote-demo; keep it short, DOS paths are cut to 79 characters) is
# rewritten:
#   DIR/door       the door directory: a link to qbote, QBOTE.CFG (languages 1 Deutsch with
#                  QBOTE.GER and 2 English with QBOTE.ENG), the two text tables
#   DIR/ra         the BBS's system directory (RA): CONFIG.RA, LANGUAGE.RA, USERON.BBS (one
#                  user online on each line), the NODE<n>.RA page files; ra/txt/de and
#                  ra/txt/en hold NEEDANSI, NOUSER and NOTASK as .ASC, .ANS and .AVT
#   DIR/line1..3   each line's start directory: DOOR.SYS (COM1:, the line number),
#                  EXITINFO.BBS, QBOTE.LOG
#   DIR/net.key    the network key all three doors share (mode 0600)
# --standalone lays out a door without a BBS instead: no RA variable and no RemoteAccess file,
# only drop files, as today's BBSes hand a door its caller:
#   DIR/door       the link to qbote, QBOTE.CFG and the two text tables as above, QBOTE.KEY
#                  (the network key, mode 0600) and the screen files
#   DIR/line1..3   each line's start directory: DOOR32.SYS (comm type 1, the caller's pty
#                  as handle 3, the caller's name, the node), QBOTE.LOG
# Each door is started as "qbote -D DIR/lineN/DOOR32.SYS" with the pty on descriptor 3;
# line 1's caller speaks English (QBOTE_LANGUAGE=English), the others German. Entering the
# door enters the chat: line 1's caller opens it and waits, lines 2 and 3 join.
# The tmux session (on its own server, socket NAME, default qbote-demo) has a window per
# line: the caller's terminal on the left (a pty relay, scripts/demo_caller.py, shown through
# luit's CP437 translation or its own), the line's local screen on the right (the door, run by
# scripts/demo_door.sh); a demo left running on that socket is ended first. Without a
# terminal it only says what it needs, unless --detached: then it starts the session in the
# background and prints how to attach and how to end it.
#
# --broker: two BBSes chatting through a local MQTT broker instead: the sample BBS's line 1
# and line 1 of a second BBS in DIR/bbs2 (ra, door, line1; QBOTE_NET_LINE_OFFSET=10, so line
# 11 in the chat) meet in the room "demo" of a mosquitto on a free loopback port (DIR/broker:
# its configuration, password file and access list, one account a BBS). The session has a
# window with the broker's log and one a BBS.
# --local runs one door in LOCAL mode (/L, or the DOOR PARAMETERS) on this terminal instead.
# QBOTE_BIN_DIR set: the programs are taken from there, nothing is installed or built.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)

demo=/tmp/qbote-demo
local=0 detached=0 socket=qbote-demo broker=0 standalone=0
while [ $# -gt 0 ]; do
  case $1 in
    --local) local=1 ;;
    --broker) broker=1 ;;
    --detached) detached=1 ;;
    --standalone) standalone=1 ;;
    --socket) socket=$2; shift ;;
    --) shift; break ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) demo=$1 ;;
  esac
  shift
done
params=("$@")
[ ${#params[@]} -eq 0 ] && params=(/L)
session=qbote-demo

if [ $detached -eq 0 ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
  cat >&2 <<EOF
demo.sh: this demo needs a terminal: it opens a tmux session with the callers' terminals and
the lines' local screens (a terminal of at least 161 columns and 27 rows shows a whole line).
Run it in a terminal, or start the session in the background and attach from a terminal:
  bash scripts/demo.sh --detached
EOF
  exit 2
fi

if [ -n "${QBOTE_BIN_DIR:-}" ]; then
  bin=$(cd "$QBOTE_BIN_DIR" && pwd)
else
  bash scripts/deps.sh
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target qbote qbote-mkbbs
  bin=$src/build
fi
if [ $broker -eq 1 ] && ! command -v mosquitto >/dev/null; then
  echo "demo.sh: mosquitto is missing (Debian package mosquitto; bash scripts/deps.sh installs it)" >&2
  exit 1
fi
if [ $local -eq 0 ] && ! command -v tmux >/dev/null; then
  echo "demo.sh: tmux is missing (Debian package tmux; bash scripts/deps.sh installs it)" >&2
  exit 1
fi

# ---- The sample BBS ----
names=("" "Jane Doe" "Erika Muster" "Hans Meier")
langs=("" 2 1 1)  # the callers' languages: 1 Deutsch, 2 English
ra=$demo/ra door=$demo/door key=$demo/net.key
if [ $standalone -eq 1 ] && [ $local -eq 1 ]; then
  echo "demo.sh: --standalone and --local do not go together" >&2
  exit 2
fi
if [ $standalone -eq 1 ] && [ $broker -eq 1 ]; then
  echo "demo.sh: --standalone and --broker do not go together" >&2
  exit 2
fi
if [ $standalone -eq 1 ]; then
  # No file of a RemoteAccess BBS: what an earlier demo left in DIR goes.
  rm -rf "$ra" "$key"
  rm -f "$demo"/line{1,2,3}/{DOOR.SYS,EXITINFO.BBS,EXITINFO.DEMO}
  ra="" key=$door/QBOTE.KEY
  mkdir -p "$door" "$demo"/line{1,2,3}
else
  mkdir -p "$door" "$ra/txt" "$demo"/line{1,2,3}
  rm -f "$ra"/NODE*.RA
fi
ln -sfn "$bin/qbote" "$door/qbote"
mk=$bin/qbote-mkbbs
"$mk" --dir "$door" qbotecfg --notify-timeout 600 --chat-timeout 900 \
  --language 1:QBOTE.GER:Deutsch --language 2:QBOTE.ENG:English \
  texttable --file QBOTE.GER --builtin \
  texttable --file QBOTE.ENG --builtin \
  --entry "1:Which users do you want to page ?" --entry "2:Page this user" \
  --entry "3:Do not page this user" --entry "4:START" --entry "5:CANCEL" \
  --entry "6:Cursor keys to move / Enter to select" \
  --entry "7:Cursor keys to move / Enter to select" \
  --entry "8:Cursor keys to move / Enter to select" \
  --entry "9:QUIRLBOTE was ended by the SysOp..." --entry "10:  ESC = End this task" \
  --entry "11:ALT-X = End all tasks" --entry "12:***-MESSAGE-*** from" \
  --entry "13:on line" --entry "14:ENTER to continue..." >/dev/null
if [ $standalone -eq 1 ]; then
  "$mk" --dir "$door" key screens >/dev/null
  for n in 1 2 3; do
    d=$demo/line$n
    "$mk" --dir "$d" door32sys --comm 1 --handle 3 --bbs "QUIRLBOTE demo" --name "${names[n]}" \
      --minutes-left 60 --emulation 1 --node $n >/dev/null
    rm -f "$d/caller.fifo" "$d/door.fifo"
    mkfifo -m 600 "$d/caller.fifo" "$d/door.fifo"
  done
else
"$mk" config --dir "$ra" --sysop "Demo Sysop" --nodes "$ra/" \
  language --new --name Deutsch --text-path "$ra/txt/de/" \
  language --name English --text-path "$ra/txt/en/" \
  useron --new --name "${names[1]}" --line 1 --city Springfield \
  useron --name "${names[2]}" --line 2 --city Musterstadt \
  useron --name "${names[3]}" --line 3 --city Hamburg >/dev/null
python3 scripts/demo_screens.py "$ra/txt/de" de
python3 scripts/demo_screens.py "$ra/txt/en" en
for n in 1 2 3; do
  d=$demo/line$n
  "$mk" --dir "$d" doorsys --port COM1: --line $n \
    exitinfo --name "${names[n]}" --ansi --minutes-left 60 --language "${langs[n]}" >/dev/null
  cp "$d/EXITINFO.BBS" "$d/EXITINFO.DEMO"
  rm -f "$d/caller.fifo" "$d/door.fifo"
  mkfifo -m 600 "$d/caller.fifo" "$d/door.fifo"
done
(umask 077 && od -An -N32 -tx1 /dev/urandom | tr -d ' \n' >"$key" && echo >>"$key")
fi

if [ $local -eq 1 ]; then
  echo "Starting the door on line 1 in $demo/line1 (RA=$ra): qbote ${params[*]}"
  cd "$demo/line1"
  RA=$ra QBOTE_NET_KEY=$key exec "$door/qbote" "${params[@]}"
fi

# ---- The tmux session ----
translate=(--translate)
view="the relay's own translation (the luit found here cannot show CP437)"
if python3 scripts/demo_caller.py --probe-luit; then
  translate=()
  view="luit -encoding CP437"
fi
q() { printf '%q ' "$@"; }
tm() { tmux -L "$socket" "$@"; }
tm kill-server 2>/dev/null || true
conf=$demo/tmux.conf
cat >"$conf" <<'EOF'
set -g base-index 1
set -g default-size 161x26
set -g escape-time 20
set -g mouse on
set -g pane-border-status top
set -g pane-border-format " #{pane_title} "
set -g status-left "[QUIRLBOTE demo] "
set -g status-left-length 20
set -g status-right "Ctrl-b n: next line  Ctrl-b o: other pane "
set -g status-right-length 50
EOF
# ---- Two BBSes through a broker ----
# broker_line N: the settings of BBS N's door (one account a BBS, BBS 2 moved by 10 lines).
broker_line() {
  printf '%q ' env "QBOTE_NET=mqtt://127.0.0.1:$port/demo" "QBOTE_NET_USER=bbs$1" \
    "QBOTE_NET_PASSWORD_FILE=$demo/broker/bbs$1.pw" "QBOTE_NET_LINE_OFFSET=$(( ($1 - 1) * 10 ))"
}
if [ $broker -eq 1 ]; then
  b2=$demo/bbs2
  mkdir -p "$b2/door" "$b2/ra/txt" "$b2/line1" "$demo/broker"
  rm -f "$b2"/ra/NODE*.RA
  ln -sfn "$bin/qbote" "$b2/door/qbote"
  "$mk" --dir "$b2/door" qbotecfg --notify-timeout 600 --chat-timeout 900 \
    config --dir "$b2/ra" --sysop "Zweit Sysop" --nodes "$b2/ra/" \
    language --new --name Deutsch --text-path "$b2/ra/txt/" \
    useron --new --name "Karl Berg" --line 1 --city Bergheim \
    useron --name "Lena Tal" --line 2 --city Talhausen >/dev/null
  python3 scripts/demo_screens.py "$b2/ra/txt" de
  "$mk" --dir "$b2/line1" doorsys --port COM1: --line 1 \
    exitinfo --name "Karl Berg" --ansi --minutes-left 60 >/dev/null
  cp "$b2/line1/EXITINFO.BBS" "$b2/line1/EXITINFO.DEMO"
  rm -f "$b2/line1/caller.fifo" "$b2/line1/door.fifo"
  mkfifo -m 600 "$b2/line1/caller.fifo" "$b2/line1/door.fifo"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  bd=$demo/broker
  : >"$bd/passwd"
  for n in 1 2; do
    (umask 077 && od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$bd/bbs$n.pw")
    mosquitto_passwd -b "$bd/passwd" "bbs$n" "$(cat "$bd/bbs$n.pw")"
    printf 'user bbs%s\ntopic readwrite qbote/demo/#\n\n' "$n"
  done >"$bd/acl"
  chmod 600 "$bd/passwd" "$bd/acl"
  cat >"$bd/mosquitto.conf" <<EOF
per_listener_settings false
allow_anonymous false
password_file $bd/passwd
acl_file $bd/acl
persistence false
user $(id -un)
listener $port 127.0.0.1
set_tcp_nodelay true
EOF
  callers=("" "${names[1]}" "Karl Berg")
  dirs=("" "$demo/line1" "$b2/line1")
  doors=("" "$door" "$b2/door")
  ras=("" "$ra" "$b2/ra")
  # SIGHUP makes mosquitto read its configuration again: when the session ends (tmux sends
  # SIGHUP), the shell around it ends it.
  tm -f "$conf" new-session -d -s "$session" -n broker -x 161 -y 26 -c "$bd" \
    "$(q bash -c 'mosquitto -c "$0" -v & b=$!; trap "kill \$b; exit" HUP TERM; wait $b' \
      "$bd/mosquitto.conf")"
  tm select-pane -t "=$session:1.0" -T "MQTT broker on 127.0.0.1:$port (room demo)"
  for n in 1 2; do
    w=$((n + 1))
    d=${dirs[n]}
    caller="$(q python3 "$src/scripts/demo_caller.py" --line 1 --dir "$d" \
      --name "${callers[n]}" "${translate[@]}")"
    [ ${#translate[@]} -eq 0 ] && caller="luit -encoding CP437 -- $caller"
    caller="env LC_ALL=C.UTF-8 $caller"
    local_screen="$(broker_line $n)$(q bash "$src/scripts/demo_door.sh" 1 "$d" "${doors[n]}" \
      "${ras[n]}" "$key")"
    tm new-window -d -t "=$session:$w" -n "bbs$n" -c "$d" "$caller"
    tm select-pane -t "=$session:$w.0" -T "BBS $n, caller on line 1: ${callers[n]} (terminal)"
    tm split-window -d -h -l 80 -t "=$session:$w.0" -c "$d" "$local_screen"
    tm select-pane -t "=$session:$w.1" \
      -T "BBS $n line 1 (line $(((n - 1) * 10 + 1)) in the chat): local screen"
    tm resize-window -t "=$session:$w" -x 161 -y 26
  done
  tm select-window -t "=$session:2"
  cat <<EOF
QUIRLBOTE demo: two BBSes chatting through a local MQTT broker (127.0.0.1:$port, room demo).
  Window 2: the sample BBS in $demo, its line 1 (${names[1]}); window 3: a second BBS in
  $b2, its line 1 (Karl Berg), line 11 in the chat; window 1: the broker's log.
  Enter in a caller's pane calls in; Enter on START opens the chat on BBS 1; BBS 2's caller
  then calls in and joins it. Type to chat; ESC leaves; Ctrl-b n: next window.
To leave the demo:  tmux -L $socket kill-session -t $session
EOF
  if [ $detached -eq 1 ]; then
    echo "The session runs in the background; attach with:  tmux -L $socket attach -t $session"
    exit 0
  fi
  read -r -t 10 -p "Press Enter to open the session... " _ || true
  TMUX= exec tmux -L "$socket" attach -t "$session"
fi

for n in 1 2 3; do
  d=$demo/line$n
  auto=()
  [ $n -eq 1 ] && auto=(--auto)
  caller="$(q python3 "$src/scripts/demo_caller.py" --line $n --dir "$d" \
    --name "${names[n]}" "${auto[@]}" "${translate[@]}")"
  [ ${#translate[@]} -eq 0 ] && caller="luit -encoding CP437 -- $caller"
  caller="env LC_ALL=C.UTF-8 $caller"  # luit's side and the translation show UTF-8
  if [ $standalone -eq 1 ]; then
    language=Deutsch
    [ "${langs[n]}" = 2 ] && language=English
    local_screen="$(q env QBOTE_LANGUAGE=$language QBOTE_SYSOP="Demo Sysop" \
      bash "$src/scripts/demo_door.sh" $n "$d" "$door" "" "$key")"
  else
    local_screen="$(q bash "$src/scripts/demo_door.sh" $n "$d" "$door" "$ra" "$key")"
  fi
  if [ $n -eq 1 ]; then
    tm -f "$conf" new-session -d -s "$session" -n "line$n" -x 161 -y 26 -c "$d" "$caller"
  else
    tm new-window -d -t "=$session:$n" -n "line$n" -c "$d" "$caller"
  fi
  tm select-pane -t "=$session:$n.0" -T "Caller on line $n: ${names[n]} (terminal)"
  tm split-window -d -h -l 80 -t "=$session:$n.0" -c "$d" "$local_screen"
  tm select-pane -t "=$session:$n.1" -T "Line $n: local screen (SysOp)"
  # The window keeps 161x26 (two 80x25 panes under their titles) whatever the size of the
  # terminal that attaches; a smaller one shows the part around the cursor.
  tm resize-window -t "=$session:$n" -x 161 -y 26
done
tm select-window -t "=$session:1"

if [ $standalone -eq 1 ]; then
  kind="a standalone door (DOOR32.SYS only, no RemoteAccess files)"
  first="Line 1 (${names[1]}) has entered the door and waits alone in the chat."
else
  kind="a sample BBS"
  first="Line 1 (${names[1]}) is on the selection screen: Enter on START pages the others and opens the chat."
fi
cat <<EOF
QUIRLBOTE demo: three lines of $kind in $demo, one tmux window per line: the caller's
terminal on the left (CP437 through $view), the line's local screen on the right.
  $first
  Ctrl-b 2 / Ctrl-b 3 (or Ctrl-b n): line 2 or 3; Enter there calls in and joins the chat; type to chat.
  Ctrl-b o (or a mouse click) moves between the caller and the local screen.
  ESC leaves the chat; Alt-X on a local screen ends all doors; Ctrl-b d detaches.
To leave the demo:  tmux -L $socket kill-session -t $session
EOF
if [ $detached -eq 1 ]; then
  echo "The session runs in the background; attach with:  tmux -L $socket attach -t $session"
  exit 0
fi
[ -n "${TMUX:-}" ] && echo "(Inside tmux: the demo's keys need Ctrl-b twice, e.g. Ctrl-b Ctrl-b n.)"
read -r -t 10 -p "Press Enter to open the session... " _ || true
TMUX= exec tmux -L "$socket" attach -t "$session"
