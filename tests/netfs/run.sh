#!/usr/bin/env bash
# Nodes on two hosts sharing one door directory on a network filesystem: for
# GlusterFS and MooseFS, each mounted on two client hosts (network namespaces
# of this machine, see hosts.sh), doors run from both hosts at once:
#   starts    six doors start together (the one let in stays until the
#             others have ended): exactly one caller in, five refused
#             (code 14) within a few seconds and shown the marker, the marker
#             gone afterwards;
#   takeover  the door's owner is killed (SIGKILL) and a door on the other
#             host is let in, taking its marker over;
#   saves     four nodes save into one shared text directory at once: the
#             three message files hold one message, one of those saved.
# Every check reads the server's own copy of the directory, so that no
# client's cache can hide a fault. Every check runs beside the others, on
# both filesystems at once, each on directories of its own.
#
#   tests/netfs/run.sh VEXO_BINARY [ROUNDS_STARTS ROUNDS_TAKEOVER ROUNDS_SAVES]
#
# NETFS_ONLY=moose (or gluster) tries one filesystem only. NETFS_READY bounds
# the wait for each server and mount in seconds (hosts.sh).
#
# A further scenario is a file scenario_<name>.sh beside this one: it defines
# a function that takes the filesystem (gluster or moose), runs the doors
# with `door` and the helpers below, says what it found on lines starting
# "netfs: ", calls `fail` for what did not hold, and names the function in
# NETFS_SCENARIOS+=(<function>). Each runs beside the three above, on both
# filesystems, so it keeps to directories of its own.
# Exit 0 when everything held, 1 when something did not, 77 when it cannot
# run here (not root, no /dev/fuse, no filesystem packages).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vexo=$(realpath "${1:?the door to run}")
rounds_starts=${2:-10} rounds_takeover=${3:-10} rounds_saves=${4:-40}

source "$here/hosts.sh"
reason=$(netfs_skip_reason)
# A package build runs the suite as well; servers and mounts are not its job.
[ -z "${DEB_HOST_ARCH:-}${DEB_BUILD_ARCH:-}" ] || reason="inside a Debian package build"
if [ -n "$reason" ]; then
  echo "netfs: skipped: $reason; the shared-directory test needs root, /dev/fuse and network namespaces"
  exit 77
fi
set_up_at=$SECONDS
netfs_up || { echo "netfs: the servers or mounts could not be set up"; exit 1; }
echo "netfs: the servers and mounts were ready in $((SECONDS - set_up_at)) s"

failures=0
fail() { echo "netfs: FAIL: $*"; failures=$((failures + 1)); }

crlf() { printf '%s\r\n' "$@"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
sleep_until() {  # an instant from now_ms
  local d=$(($1 - $(now_ms)))
  [ $d -gt 0 ] && sleep "$((d / 1000)).$(printf %03d $((d % 1000)))"
  return 0
}

# A node: VEXO.CFG and a drop file for a local caller. Lines 5-7 are the
# message files, 8 the node number.
make_node() {  # dir node text-dir caller
  mkdir -p "$1"
  crlf "Test Sysop" "The Test BBS" 0 . "$3/VEXOMSG.ANS" "$3/VEXOMSG.ASC" "$3/VEXOMSG.AVT" "$2" \
    "the footer text" 5 10 11 14 15 15 1 9 1 10 14 >"$1/VEXO.CFG"
  crlf "THE TEST BBS" Test Sysop COM0 "38400 BAUD,N,8,1" " 0" "$4" SMITH Springfield 1 100 100 >"$1/DORINFO1.DEF"
}

# One door on a host: host, directory, keys, hold (seconds before the keys
# come), result file, and the door's further switches; writes "exit-code
# milliseconds" there.
door() {
  local host=$1 dir=$2 keys=$3 hold=$4 out=$5 t0 code
  shift 5
  t0=$(now_ms)
  (cd "$dir" && { sleep "$hold"; printf '%b' "$keys"; } | "on_$host" timeout 60 "$vexo" VEXO.CFG "${@:-/LVEXO.LOG}" >"$out.out" 2>&1)
  code=$?
  echo "$code $(($(now_ms) - t0))" >"$out"
}

# The same with the keys read from a file (a FIFO) as they come.
door_fed() {  # host, directory, keys file, result file, switches
  local host=$1 dir=$2 keys=$3 out=$4 t0 code
  shift 4
  t0=$(now_ms)
  (cd "$dir" && "on_$host" timeout 60 "$vexo" VEXO.CFG "$@" <"$keys" >"$out.out" 2>&1)
  code=$?
  echo "$code $(($(now_ms) - t0))" >"$out"
}

# At least n of the doors whose results start so have ended.
ended_at_least() {  # n, result prefix, door numbers
  local n=$1 prefix=$2 i done=0
  shift 2
  for i in "$@"; do [ -e "$prefix.$i" ] && done=$((done + 1)); done
  [ $done -ge "$n" ]
}

# Names in the server's copy that no finished run should leave.
leftovers() {  # dir, names to allow
  local dir=$1; shift
  local f name
  for f in "$dir"/* "$dir"/.[!.]*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    [[ " $* " == *" $name "* ]] || [ "$name" = .glusterfs ] || echo "$name"
  done
}

starts() {  # fs rounds
  local fs=$1 rounds=$2 r i bad=0 slow=0 worst=0 errors=0 blank=0
  # One activity log for every node, but on MooseFS one each: there a file
  # that one host has just appended to makes another host's append wait up
  # to half a minute, however briefly each holds it open.
  local shared_log=yes
  [ "$fs" = moose ] && shared_log=
  local dir=door-starts res=$NETFS_WORK/res-starts-$fs
  make_node "${MOUNT_A[$fs]}/$dir" 1 . "JOHN"
  # Six nodes in one door directory, each with its drop file and so its
  # own node number and work file.
  for i in 2 3 4 5 6; do cp "${MOUNT_A[$fs]}/$dir/DORINFO1.DEF" "${MOUNT_A[$fs]}/$dir/DORINFO$i.DEF"; done
  mkdir -p "$res"
  for r in $(seq "$rounds"); do
    # What the clients cached of the last round's marker (GlusterFS keeps
    # names and sizes a second) has run out, as between one call and the next.
    [ "$r" = 1 ] || sleep 1.2
    local at=$(($(now_ms) + 100)) pids=() fds=()
    for i in 1 2 3 4 5 6; do
      local host=a path=${MOUNT_A[$fs]} log=/LVEXO.LOG fd
      [ $i -gt 3 ] && host=b path=${MOUNT_B[$fs]}
      [ -n "$shared_log" ] || log=/LVEXO$i.LOG
      # The keys come through a FIFO this test holds open, once the others
      # have been refused: the one let in holds the door all that time.
      mkfifo "$res/$r.$i.keys"
      exec {fd}<>"$res/$r.$i.keys"
      fds+=("$fd")
      (sleep_until "$at"; door_fed "$host" "$path/$dir" "$res/$r.$i.keys" "$res/$r.$i" "/DDORINFO$i.DEF" "$log") &
      pids+=("$!")
    done
    wait_for 30 ended_at_least 5 "$res/$r" 1 2 3 4 5 6
    for fd in "${fds[@]}"; do
      printf ' Q' >&"$fd"
    done
    wait "${pids[@]}"
    for fd in "${fds[@]}"; do exec {fd}>&-; done
    rm -f "$res/$r".*.keys
    local in=0 out=0 ms
    for i in 1 2 3 4 5 6; do
      read -r code ms <"$res/$r.$i"
      case $code in 0) in=$((in + 1)) ;; 14) out=$((out + 1)) ;; *) errors=$((errors + 1)); echo "netfs: $fs starts round $r: a door ended with code $code: $(tr -d '\r' <"$res/$r.$i.out" | grep -a -m2 -i 'error' | tr '\n' ' ')" ;; esac
      if [ "$code" = 14 ]; then
        grep -aq "is currently being played by" "$res/$r.$i.out" || blank=$((blank + 1))
        [ "$ms" -gt "$worst" ] && worst=$ms
        [ "$ms" -gt 10000 ] && slow=$((slow + 1))
      fi
    done
    [ $in = 1 ] && [ $out = 5 ] || { bad=$((bad + 1)); echo "netfs: $fs starts round $r: $in in, $out refused"; }
    local left
    left=$(leftovers "${SERVER_COPY[$fs]}/$dir" VEXO.CFG DORINFO{1,2,3,4,5,6}.DEF VEXO.LOG VEXO{1,2,3,4,5,6}.LOG VEXO.LCK VEXOMSG.LCK VEXOMSG.QUE)
    [ -z "$left" ] || { bad=$((bad + 1)); echo "netfs: $fs starts round $r: left behind: $left"; rm -f "${MOUNT_A[$fs]}/$dir/VEXO.ON"; }
  done
  echo "netfs: $fs: six starts at once, $rounds rounds: $bad rounds wrong, $errors doors with run-time errors, $slow refusals over 10 s, $blank refusals without the marker's text, slowest refusal $worst ms"
  [ $bad = 0 ] && [ $errors = 0 ] && [ $slow = 0 ] && [ $blank = 0 ] || fail "$fs six starts"
}

takeover() {  # fs rounds
  local fs=$1 rounds=$2 r bad=0
  local dir=door-takeover res=$NETFS_WORK/res-takeover-$fs
  make_node "${MOUNT_A[$fs]}/$dir" 1 . "JOHN"
  mkdir -p "$res"
  for r in $(seq "$rounds"); do
    local owner=a taker=b
    [ $((r % 2)) = 0 ] && owner=b taker=a
    local opath tpath
    [ $owner = a ] && opath=${MOUNT_A[$fs]} tpath=${MOUNT_B[$fs]} || opath=${MOUNT_B[$fs]} tpath=${MOUNT_A[$fs]}
    # The owner waits for keys that never come, on a FIFO this test holds.
    local fifo=$res/keys.$r fd pid
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    (cd "$opath/$dir" && exec nsenter --net="$(ns_path "${NETFS_NS[$([ $owner = a ] && echo 1 || echo 2)]}")" \
      "$vexo" VEXO.CFG /LVEXO.LOG <"$fifo" >"$res/$r.owner.out" 2>&1) &
    pid=$!
    if ! wait_for 20 test -e "${SERVER_COPY[$fs]}/$dir/VEXO.ON"; then
      bad=$((bad + 1)); echo "netfs: $fs takeover round $r: the owner put up no marker"
    fi
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exec {fd}>&-
    rm -f "$fifo"
    door "$taker" "$tpath/$dir" ' Q' 0 "$res/$r.taker"
    local code ms
    read -r code ms <"$res/$r.taker"
    if [ "$code" != 0 ]; then
      bad=$((bad + 1)); echo "netfs: $fs takeover round $r: the door on the other host ended with code $code"
    elif ! grep -aq "taken over" "$res/$r.taker.out"; then
      bad=$((bad + 1)); echo "netfs: $fs takeover round $r: let in without taking the dead marker over"
    fi
    local left
    left=$(leftovers "${SERVER_COPY[$fs]}/$dir" VEXO.CFG DORINFO1.DEF VEXO.LOG VEXO.LCK VEXOMSG.LCK VEXOMSG.QUE VEXO_1.DAT)
    [ -z "$left" ] || { bad=$((bad + 1)); echo "netfs: $fs takeover round $r: left behind: $left"; rm -f "${MOUNT_A[$fs]}/$dir/VEXO.ON"; }
  done
  echo "netfs: $fs: a killed owner's marker taken over from the other host, $rounds rounds: $bad rounds wrong"
  [ $bad = 0 ] || fail "$fs takeover"
}

line8() { sed -n 8p "$1" 2>/dev/null | tr -d '\r'; }

saves() {  # fs rounds
  local fs=$1 rounds=$2 r i mixed=0 failed=0 foreign=0 leftover=0
  local res=$NETFS_WORK/res-saves-$fs
  mkdir -p "$res" "${MOUNT_A[$fs]}/text"
  for i in 1 2 3 4; do
    local path=${MOUNT_A[$fs]}
    [ $i -gt 2 ] && path=${MOUNT_B[$fs]}
    make_node "${MOUNT_A[$fs]}/n$i" "$i" "$path/text" "CALLER$i"
  done
  for r in $(seq "$rounds"); do
    local at=$(($(now_ms) + 150)) pids=() saved=" "
    for i in 1 2 3 4; do
      local host=a path=${MOUNT_A[$fs]}
      [ $i -gt 2 ] && host=b path=${MOUNT_B[$fs]}
      local message="round $r from node $i"
      saved+="|   $message|"
      (sleep_until "$at"; door "$host" "$path/n$i" " E$message\r\rYQ" 0 "$res/$r.$i") &
      pids+=("$!")
    done
    wait "${pids[@]}"
    for i in 1 2 3 4; do
      local code ms
      read -r code ms <"$res/$r.$i"
      { [ "$code" = 0 ] && grep -aq "Message Saved." "$res/$r.$i.out"; } || { failed=$((failed + 1)); echo "netfs: $fs saves round $r: node $i ended with code $code"; }
    done
    local copy=${SERVER_COPY[$fs]}/text ansi
    ansi=$(line8 "$copy/VEXOMSG.ANS")
    if [ "$(line8 "$copy/VEXOMSG.ASC")" != "$ansi" ] || [ "$(line8 "$copy/VEXOMSG.AVT")" != "$ansi" ]; then
      mixed=$((mixed + 1)); echo "netfs: $fs saves round $r: the three files hold different messages"
    fi
    [[ "$saved" == *"|$ansi|"* ]] || { foreign=$((foreign + 1)); echo "netfs: $fs saves round $r: the message is none of those saved: '$ansi'"; }
    local left
    left=$(leftovers "$copy" VEXOMSG.ANS VEXOMSG.ASC VEXOMSG.AVT VEXOMSG.LCK VEXOMSG.QUE)
    [ -z "$left" ] || { leftover=$((leftover + 1)); echo "netfs: $fs saves round $r: left behind: $left"; }
  done
  echo "netfs: $fs: four nodes saving at once, $rounds rounds: $mixed rounds with the files disagreeing, $failed failed saves, $foreign foreign messages, $leftover rounds with files left behind"
  [ $mixed = 0 ] && [ $failed = 0 ] && [ $foreign = 0 ] && [ $leftover = 0 ] || fail "$fs saves"
}

NETFS_SCENARIOS=()
for scenario in "$here"/scenario_*.sh; do
  [ -e "$scenario" ] || continue
  # shellcheck disable=SC1090
  source "$scenario"
done

# One check on one filesystem, in a process of its own: what it says goes to
# its own file, and the number of its failures is its exit code.
run_check() {  # check, fs
  trap - EXIT
  failures=0
  local t0
  t0=$(now_ms)
  case $1 in
    starts) starts "$2" "$rounds_starts" ;;
    takeover) takeover "$2" "$rounds_takeover" ;;
    saves) saves "$2" "$rounds_saves" ;;
    *) "$1" "$2" ;;
  esac
  echo "netfs: $2: $1 took $((($(now_ms) - t0) / 1000)) s"
  exit $((failures > 100 ? 100 : failures))
}

# Every check on every filesystem at once: each has directories of its own.
started=$(now_ms)
declare -A part
checks=(starts takeover saves "${NETFS_SCENARIOS[@]}")
for fs in ${NETFS_ONLY:-gluster moose}; do
  for check in "${checks[@]}"; do
    run_check "$check" "$fs" >"$NETFS_WORK/$fs.$check.log" 2>&1 &
    part[$fs.$check]=$!
  done
done
for fs in ${NETFS_ONLY:-gluster moose}; do
  for check in "${checks[@]}"; do
    wait "${part[$fs.$check]}"
    failures=$((failures + $?))
    cat "$NETFS_WORK/$fs.$check.log"
  done
done
echo "netfs: done in $((($(now_ms) - started) / 1000)) s"
if [ $failures -gt 0 ]; then
  echo "netfs: $failures checks failed"
  exit 1
fi
echo "netfs: everything held"
