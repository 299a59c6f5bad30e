# Two client hosts and a file server, as network namespaces of this machine
# joined by a bridge inside the server's namespace, with one GlusterFS volume
# and one MooseFS served from there and mounted on both clients (FUSE). Meant
# to be sourced: netfs_up makes it all, netfs_down ends what it made by the ids
# it kept (pids, namespaces, mounts, the volume), and runs on any exit.
#
# After netfs_up, for FS in gluster and moose:
#   MOUNT_A[FS], MOUNT_B[FS]   the mount of each client host
#   SERVER_COPY[FS]            the directory as the server holds it: the
#                              GlusterFS brick, or a MooseFS mount on the
#                              server with every client cache off
#   on_a CMD..., on_b CMD...   run a command in a client host's network

NETFS_NET=10.213.77
# How long a server or a mount may take to be ready before the set-up fails:
# long, so that a loaded machine slows the test rather than failing it.
NETFS_READY=${NETFS_READY:-90}
NETFS_WORK=""
NETFS_NS=()
NETFS_PIDS=()
NETFS_MOUNTS=()
NETFS_VOLUME=""
declare -A MOUNT_A MOUNT_B SERVER_COPY

netfs_skip_reason() {
  [ "$(id -u)" = 0 ] || { echo "not root"; return; }
  [ -c /dev/fuse ] || { echo "no /dev/fuse"; return; }
  local tool
  for tool in ip nsenter glusterd gluster glusterfs mfsmaster mfschunkserver mfsmount; do
    command -v "$tool" >/dev/null || { echo "no $tool (packages glusterfs-server, glusterfs-client, moosefs-*)"; return; }
  done
  ip netns add "vxprobe$$" 2>/dev/null || { echo "network namespaces cannot be made here"; return; }
  ip netns del "vxprobe$$"
}

ns_path() { echo "/run/netns/$1"; }
in_ns() { local ns=$1; shift; nsenter --net="$(ns_path "$ns")" "$@"; }
on_a() { in_ns "${NETFS_NS[1]}" "$@"; }
on_b() { in_ns "${NETFS_NS[2]}" "$@"; }
on_server() { in_ns "${NETFS_NS[0]}" "$@"; }

# Started in the background in a namespace, its pid kept for the end.
spawn() {
  local ns=$1 log=$2; shift 2
  # nsenter itself becomes the program: $! is the program's pid.
  nsenter --net="$(ns_path "$ns")" "$@" </dev/null >>"$log" 2>&1 &
  NETFS_PIDS+=("$!")
}

wait_for() {  # seconds, then a test command
  local tries=$(($1 * 10)); shift
  while ! "$@" 2>/dev/null; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

is_mounted() { mountpoint -q "$1"; }

# The last spawned program is still running.
last_alive() { kill -0 "${NETFS_PIDS[-1]}" 2>/dev/null; }

# A file written through the mount reaches the disk, within NETFS_READY
# seconds; it is removed again.
writes_through() {  # mount point
  timeout "$NETFS_READY" dd if=/dev/zero of="$1/.ready" bs=4k count=1 conv=fsync status=none 2>/dev/null &&
    rm -f "$1/.ready"
}

# A file written through one host's mount takes a write through the other's
# within a second, tried until NETFS_READY seconds have passed; it is removed
# again.
writes_across() {  # mount point a, mount point b
  local deadline=$((SECONDS + NETFS_READY)) started
  while [ $SECONDS -lt $deadline ]; do
    echo a >"$1/.ready" || return 1
    started=$SECONDS
    timeout "$NETFS_READY" sh -c 'echo b >>"$1"' _ "$2/.ready" || return 1
    [ $((SECONDS - started)) -le 1 ] && { rm -f "$1/.ready"; return 0; }
  done
  return 1
}

# Mounts with a FUSE client that runs in the foreground: namespace, log,
# mount point, the client's command. A loaded machine may take long to mount,
# and a client that gave up (its server not answering yet) is started again,
# until NETFS_READY seconds have passed.
mount_with() {
  local ns=$1 log=$2 point=$3; shift 3
  local deadline=$((SECONDS + NETFS_READY))
  NETFS_MOUNTS+=("$point")
  while [ $SECONDS -lt $deadline ]; do
    spawn "$ns" "$log" "$@"
    while last_alive && [ $SECONDS -lt $deadline ]; do
      is_mounted "$point" && return 0
      sleep 0.1
    done
    is_mounted "$point" && return 0
    sleep 0.5
  done
  return 1
}

netfs_down() {
  local m p
  for m in "${NETFS_MOUNTS[@]}"; do
    is_mounted "$m" && { umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; }
  done
  if [ -n "$NETFS_VOLUME" ]; then
    gluster --mode=script volume stop "$NETFS_VOLUME" force >/dev/null 2>&1
    gluster --mode=script volume delete "$NETFS_VOLUME" >/dev/null 2>&1
    # The brick's own process, started by glusterd, by the pid it wrote.
    for p in "$NETFS_WORK"/glusterd/vols/"$NETFS_VOLUME"/run/*.pid; do
      [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null
    done
  fi
  for p in "${NETFS_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${NETFS_PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  done
  for p in "${NETFS_NS[@]}"; do ip netns del "$p" 2>/dev/null; done
  if [ -n "$NETFS_WORK" ]; then
    if [ -n "${NETFS_KEEP:-}" ]; then echo "netfs: kept $NETFS_WORK"; else rm -rf "$NETFS_WORK"; fi
  fi
  NETFS_PIDS=() NETFS_MOUNTS=() NETFS_NS=() NETFS_VOLUME="" NETFS_WORK=""
}

netfs_network() {
  local tag=vx$$ i ns
  NETFS_NS=("$tag-s" "$tag-a" "$tag-b")
  for ns in "${NETFS_NS[@]}"; do ip netns add "$ns" || return 1; done
  on_server ip link set lo up
  on_server ip link add br0 type bridge
  on_server ip addr add "$NETFS_NET.1/24" dev br0
  on_server ip link set br0 up
  for i in 1 2; do
    ns=${NETFS_NS[$i]}
    ip link add "h$i" netns "$ns" type veth peer name "p$i" netns "${NETFS_NS[0]}" || return 1
    in_ns "$ns" ip link set lo up
    in_ns "$ns" ip addr add "$NETFS_NET.$((i + 1))/24" dev "h$i"
    in_ns "$ns" ip link set "h$i" up
    on_server ip link set "p$i" master br0
    on_server ip link set "p$i" up
  done
}

brick_online() {
  gluster --mode=script volume status "$NETFS_VOLUME" --xml 2>/dev/null | grep -q '<status>1</status>'
}

netfs_gluster() {
  local w=$NETFS_WORK/gluster
  mkdir -p "$w/brick" "$NETFS_WORK/glusterd" "$w/a" "$w/b"
  sed "s|/var/lib/glusterd|$NETFS_WORK/glusterd|" /etc/glusterfs/glusterd.vol >"$w/glusterd.vol"
  spawn "${NETFS_NS[0]}" "$w/glusterd.log" glusterd -N -f "$w/glusterd.vol" --log-file="$w/glusterd.log"
  wait_for "$NETFS_READY" gluster --mode=script volume list >/dev/null || { echo "glusterd did not start"; return 1; }
  NETFS_VOLUME=vx$$
  gluster --mode=script volume create "$NETFS_VOLUME" "$NETFS_NET.1:$w/brick" force >/dev/null &&
    gluster --mode=script volume start "$NETFS_VOLUME" >/dev/null || { echo "the GlusterFS volume did not start"; return 1; }
  # A client mounts only once the brick's own process serves the volume.
  wait_for "$NETFS_READY" brick_online || { echo "the GlusterFS brick did not come online"; return 1; }
  local h
  for h in a b; do
    mount_with "${NETFS_NS[$([ $h = a ] && echo 1 || echo 2)]}" "$w/client-$h.log" "$w/$h" \
      glusterfs -N --volfile-server="$NETFS_NET.1" --volfile-id="$NETFS_VOLUME" --log-file="$w/client-$h.log" "$w/$h" ||
      { echo "GlusterFS did not mount on host $h within $NETFS_READY s"; return 1; }
  done
  writes_through "$w/a" || { echo "GlusterFS stored no data within $NETFS_READY s"; return 1; }
  MOUNT_A[gluster]=$w/a MOUNT_B[gluster]=$w/b SERVER_COPY[gluster]=$w/brick
}

netfs_moose() {
  local w=$NETFS_WORK/moose
  mkdir -p "$w/master" "$w/chunks" "$w/cs" "$w/a" "$w/b" "$w/server"
  cp /var/lib/mfs/metadata.mfs.empty "$w/master/metadata.mfs"
  echo "* / rw,alldirs,maproot=0" >"$w/exports.cfg"
  cat >"$w/master.cfg" <<CFG
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $w/master
EXPORTS_FILENAME = $w/exports.cfg
MATOML_LISTEN_HOST = $NETFS_NET.1
MATOCS_LISTEN_HOST = $NETFS_NET.1
MATOCL_LISTEN_HOST = $NETFS_NET.1
CFG
  echo "$w/chunks" >"$w/hdd.cfg"
  cat >"$w/chunkserver.cfg" <<CFG
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $w/cs
HDD_CONF_FILENAME = $w/hdd.cfg
HDD_LEFT_SPACE_DEFAULT = 16MiB
MASTER_HOST = $NETFS_NET.1
BIND_HOST = $NETFS_NET.1
CSSERV_LISTEN_HOST = $NETFS_NET.1
CFG
  spawn "${NETFS_NS[0]}" "$w/master.log" mfsmaster -f -c "$w/master.cfg" start
  wait_for "$NETFS_READY" grep -q "initialized properly" "$w/master.log" || { echo "mfsmaster did not start"; return 1; }
  spawn "${NETFS_NS[0]}" "$w/chunkserver.log" mfschunkserver -f -c "$w/chunkserver.cfg" start
  # A chunk server must have joined before a file can hold data.
  wait_for "$NETFS_READY" grep -q "chunkserver register end" "$w/master.log" ||
    { echo "no MooseFS chunk server joined"; return 1; }
  local h ns
  for h in a b server; do
    case $h in a) ns=${NETFS_NS[1]} ;; b) ns=${NETFS_NS[2]} ;; *) ns=${NETFS_NS[0]} ;; esac
    local opts=""
    # The server's own view: no cache of attributes, names or data.
    [ $h = server ] && opts="-o mfscachemode=DIRECT -o mfsattrcacheto=0 -o mfsentrycacheto=0 -o mfsdirentrycacheto=0"
    # shellcheck disable=SC2086
    mount_with "$ns" "$w/mount-$h.log" "$w/$h" mfsmount -f -H "$NETFS_NET.1" $opts "$w/$h" ||
      { echo "MooseFS did not mount on $h within $NETFS_READY s"; return 1; }
  done
  # Just after the set-up, a host's write to a file the other host has just
  # written waits several seconds: that waits here rather than in the first
  # doors' start.
  writes_across "$w/a" "$w/b" || { echo "MooseFS did not settle within $NETFS_READY s"; return 1; }
  MOUNT_A[moose]=$w/a MOUNT_B[moose]=$w/b SERVER_COPY[moose]=$w/server
}

netfs_up() {
  NETFS_WORK=$(mktemp -d /tmp/vexo-netfs.XXXXXX)
  trap netfs_down EXIT
  trap 'exit 130' INT TERM
  netfs_network || { echo "the test network could not be made"; return 1; }
  netfs_gluster && netfs_moose
}
