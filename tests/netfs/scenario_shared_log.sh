# A scenario of run.sh, on each filesystem: refused callers on a door whose
# activity log every node shares, on both hosts. A log that one host has just
# appended to can make another host's append wait half a minute (MooseFS), so
# each refused caller is timed to the moment the marker's text reaches its
# screen, not to its end: within 3 s, every one, and none refused untold.
#   rounds: NETFS_LOG_ROUNDS, 5 unless set
shared_log_refusals() {  # fs rounds
  local fs=$1 rounds=$2 r i late=0 untold=0 worst=0 bad=0
  local dir=door-log res=$NETFS_WORK/res-log-$fs
  make_node "${MOUNT_A[$fs]}/$dir" 1 . "JOHN"
  for i in 2 3 4 5; do cp "${MOUNT_A[$fs]}/$dir/DORINFO1.DEF" "${MOUNT_A[$fs]}/$dir/DORINFO$i.DEF"; done
  mkdir -p "$res"
  for r in $(seq "$rounds"); do
    # The one let in stays 6 s and has appended to the log on its host.
    door a "${MOUNT_A[$fs]}/$dir" ' Q' 6 "$res/$r.1" /DDORINFO1.DEF /LVEXO.LOG &
    local owner=$!
    if ! wait_for 20 test -e "${SERVER_COPY[$fs]}/$dir/VEXO.ON"; then
      bad=$((bad + 1)); echo "netfs: $fs shared log round $r: the door let in put up no marker"
    fi
    local pids=() starts=()
    for i in 2 3 4 5; do
      local host=b path=${MOUNT_B[$fs]}
      [ $i = 3 ] && host=a path=${MOUNT_A[$fs]}
      starts[$i]=$(now_ms)
      door "$host" "$path/$dir" ' Q' 0 "$res/$r.$i" "/DDORINFO$i.DEF" /LVEXO.LOG &
      pids+=("$!")
      sleep 0.3
    done
    # The moment each refused caller's screen shows who has the door.
    local told=()
    while :; do
      local pending=0
      for i in 2 3 4 5; do
        [ -n "${told[$i]:-}" ] && continue
        if grep -aq "is currently being played" "$res/$r.$i.out" 2>/dev/null; then
          told[$i]=$(($(now_ms) - ${starts[$i]}))
        elif [ -e "$res/$r.$i" ]; then
          told[$i]=untold
        else
          pending=1
        fi
      done
      [ $pending = 0 ] && break
      sleep 0.05
    done
    wait "${pids[@]}" "$owner"
    for i in 2 3 4 5; do
      local code ms
      read -r code ms <"$res/$r.$i"
      [ "$code" = 14 ] || { bad=$((bad + 1)); echo "netfs: $fs shared log round $r: door $i ended with code $code"; }
      if [ "${told[$i]}" = untold ]; then
        untold=$((untold + 1)); echo "netfs: $fs shared log round $r: door $i refused without the marker's text"
      else
        [ "${told[$i]}" -gt "$worst" ] && worst=${told[$i]}
        [ "${told[$i]}" -gt 3000 ] && { late=$((late + 1)); echo "netfs: $fs shared log round $r: door $i told after ${told[$i]} ms"; }
      fi
    done
  done
  echo "netfs: $fs: refusals beside one shared log on both hosts, $rounds rounds: $late told after 3 s, $untold untold, $bad wrong ends, slowest told in $worst ms"
  [ $late = 0 ] && [ $untold = 0 ] && [ $bad = 0 ] || fail "$fs refusals beside a shared log"
}
shared_log() { shared_log_refusals "$1" "${NETFS_LOG_ROUNDS:-5}"; }
NETFS_SCENARIOS+=(shared_log)
