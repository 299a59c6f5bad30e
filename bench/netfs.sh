#!/usr/bin/env bash
# Start-up and save time of a door whose directory is on a network
# filesystem (GlusterFS, MooseFS, each a FUSE mount on a client host made as
# a network namespace, see tests/netfs/hosts.sh) beside a local directory:
# the median of RUNS runs of a call that quits at once, and of one that
# saves a message. Appends its figures to the results file in the common
# shape; skipped with a line where root, /dev/fuse or the packages are
# missing.
#
#   bench/netfs.sh VEXO_BINARY RESULTS_JSONL    (RUNS=15)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vexo=$(realpath "$1")
results=$2
runs=${RUNS:-15}

source "$root/tests/netfs/hosts.sh"
reason=$(netfs_skip_reason)
if [ -n "$reason" ]; then
  echo "netfs bench: skipped: $reason (needs root, /dev/fuse and network namespaces)"
  exit 0
fi
netfs_up || { echo "netfs bench: the servers or mounts could not be set up"; exit 1; }

crlf() { printf '%s\r\n' "$@"; }
node() {  # dir
  mkdir -p "$1/text"
  crlf "Test Sysop" "The Test BBS" 0 . "$1/text/VEXOMSG.ANS" "$1/text/VEXOMSG.ASC" "$1/text/VEXOMSG.AVT" 1 \
    "the footer text" 5 10 11 14 15 15 1 9 1 10 14 >"$1/VEXO.CFG"
  crlf "THE TEST BBS" Test Sysop COM0 "38400 BAUD,N,8,1" " 0" JOHN SMITH Springfield 1 100 100 >"$1/DORINFO1.DEF"
}
# Milliseconds of each run, median printed.
median_ms() {  # dir keys
  local i t0 times=()
  for i in $(seq "$runs"); do
    t0=$(date +%s%N)
    (cd "$1" && printf '%b' "$2" | on_a "$vexo" VEXO.CFG /LVEXO.LOG >/dev/null 2>&1)
    times+=($((($(date +%s%N) - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

local_dir=$NETFS_WORK/local
node "$local_dir"
declare -A start save
start[local]=$(median_ms "$local_dir" ' Q')
save[local]=$(median_ms "$local_dir" ' Emeasured\r\rYQ')
for fs in gluster moose; do
  node "${MOUNT_A[$fs]}/bench"
  start[$fs]=$(median_ms "${MOUNT_A[$fs]}/bench" ' Q')
  save[$fs]=$(median_ms "${MOUNT_A[$fs]}/bench" ' Emeasured\r\rYQ')
done

name() { case $1 in gluster) echo GlusterFS ;; moose) echo MooseFS ;; *) echo "a local directory" ;; esac; }
for fs in local gluster moose; do
  echo "$(name $fs): call quitting at once ${start[$fs]} ms, call saving a message ${save[$fs]} ms (medians of $runs)"
  for what in start save; do
    declare -n v=$what
    figure="door directory on $(name $fs): a call that $([ $what = start ] && echo "quits at once" || echo "saves a message"), start to end (median of $runs)"
    ratio=$(awk -v a="${v[$fs]}" -v b="${v[local]}" 'BEGIN { printf "%.3g", (b > 0 ? a / b : 0) }')
    printf '{"bench":"netfs","figure":"%s","value":%s,"unit":"ms","reference":%s,"reference_unit":"ms on a local directory","ratio":%s,"goal":"reported","met":true}\n' \
      "$figure" "${v[$fs]}" "${v[local]}" "$ratio" >>"$results"
    unset -n v
  done
done
